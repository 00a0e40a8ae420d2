// Draws the launcher's real window in set scenes, in both languages, and
// saves each as "{scene}-{en|ru}.png" in the output directory. Each scene
// gets a window of its own, fed events as the backend would send them.
//
// Usage: frontend_screenshots OUT_DIR [SCENE...]   (all scenes when none
// is named; scripts/screenshots.sh runs it on a virtual display)
//
// A new scene is a function below and a row in `kScenes`.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/task_progress_model.hpp"
#include "frontend/window_harness.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace backend_event;

// What a scene works with: its window, its language and the shots it takes.
class Stage {
 public:
  Stage(std::string scene, bool russian, QString out_dir)
      : scene_(std::move(scene)), russian_(russian), out_dir_(std::move(out_dir)) {
    h_.start();
    send(LauncherSettings{russian ? "ru" : "en", false, false});
  }

  bool russian() const { return russian_; }
  // The text of the scene's language.
  std::string text(std::string_view ru, std::string_view en) const {
    return std::string(russian_ ? ru : en);
  }

  void send(BackendEvent event) { h_.events.send(std::move(event)); }
  // Past the update check, on the main view.
  void main_view() {
    send(UpdateState{UpdateStatus{.kind = UpdateStatus::Kind::UpToDate}});
    wait_for("main-view");
  }
  void update(UpdateStatus status) {
    send(UpdateState{std::move(status)});
    wait_for("update-page");
  }

  // Waits until the item named so is shown; a scene that never gets there
  // fails.
  QQuickItem* wait_for(const QString& name) {
    QQuickItem* item = nullptr;
    if (!turn_until([&] { return (item = shown(name)) != nullptr; })) {
      fail("\"" + name.toStdString() + "\" never appeared");
    }
    return item;
  }
  void click(const QString& name) {
    QQuickItem* item = wait_for(name);
    if (!item) return;
    QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, at, item->window()->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier);
      QCoreApplication::sendEvent(window(), &e);
    }
    settle();
  }

  // Saves the window as it is drawn now: "{scene}{-suffix}-{lang}.png".
  void shot(const std::string& suffix = "") {
    settle();
    QImage image = window()->grabWindow();
    std::string name =
        scene_ + (suffix.empty() ? "" : "-" + suffix) + (russian_ ? "-ru" : "-en") + ".png";
    QString path = QDir(out_dir_).filePath(QString::fromStdString(name));
    if (image.isNull() || !image.save(path)) {
      fail("could not save " + path.toStdString());
      return;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
  }

  // Puts QML made in the window's engine on the window, at (x, y); the
  // window owns it.
  QQuickItem* place(const char* qml, qreal x, qreal y) {
    QQmlComponent component(qmlEngine(window()));
    component.setData(qml, QUrl());
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) {
      fail("QML did not load: " + component.errorString().toStdString());
      return nullptr;
    }
    item->setParent(window()->contentItem());
    item->setParentItem(window()->contentItem());
    item->setPosition({x, y});
    return item;
  }

  bool failed() const { return failed_; }
  QQuickWindow* window() const { return h_.window(); }

 private:
  QQuickItem* shown(const QString& name) const {
    std::vector<QQuickItem*> stack = {window()->contentItem()};
    while (!stack.empty()) {
      QQuickItem* item = stack.back();
      stack.pop_back();
      if (!item->isVisible()) continue;
      if (item->objectName() == name) return item;
      for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return nullptr;
  }

  static bool turn_until(const std::function<bool()>& done, int limit_ms = 10000) {
    QDeadlineTimer deadline(limit_ms);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  // Lets queued events and loaders finish, then waits for two more frames.
  void settle() {
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    int frames = 0;
    auto c = QObject::connect(window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    window()->update();
    turn_until([&] {
      if (frames == 1) window()->update();
      return frames >= 2;
    });
    QObject::disconnect(c);
  }

  void fail(const std::string& why) {
    std::fprintf(stderr, "%s (%s): %s\n", scene_.c_str(), russian_ ? "ru" : "en", why.c_str());
    failed_ = true;
  }

  std::string scene_;
  bool russian_;
  QString out_dir_;
  WindowHarness h_;
  bool failed_ = false;
};

// --- Scenes ---------------------------------------------------------------

void update_checking(Stage& s) {
  s.wait_for("update-page");
  s.shot();
}

void update_downloading(Stage& s) {
  s.update({.kind = UpdateStatus::Kind::Downloading, .downloaded = 1'572'864, .total = 3'145'728});
  s.wait_for("update-progress");
  s.shot();
}

void update_downloading_no_total(Stage& s) {
  s.update({.kind = UpdateStatus::Kind::Downloading, .downloaded = 5'242'880, .total = 0});
  s.wait_for("update-progress");
  s.shot();
}

void update_applying(Stage& s) {
  s.update({.kind = UpdateStatus::Kind::Applying});
  s.shot();
}

void update_failed(Stage& s) {
  s.update({.kind = UpdateStatus::Kind::Failed,
            .message = share_text(
                "Failed to download the update: HTTP status server error (502 Bad Gateway) "
                "for url (https://updates.example/launcher/windows/launcher.exe)")});
  s.wait_for("update-proceed");
  s.shot();
}

void update_failed_network(Stage& s) {
  s.update({.kind = UpdateStatus::Kind::Failed,
            .network = true,
            .message = share_text("error sending request: connection refused")});
  s.wait_for("update-proceed");
  s.shot();
}

void update_read_only(Stage& s) {
  s.update({.kind = UpdateStatus::Kind::ReadOnlyFilesystem});
  s.wait_for("update-proceed");
  s.shot();
}

void main_view(Stage& s) {
  s.main_view();
  s.wait_for("refresh");
  s.shot();
}

void main_view_refreshing(Stage& s) {
  s.main_view();
  std::vector<BackendRow> rows = {BackendRow{.status = CatalogStatus::Loaded},
                                  BackendRow{.status = CatalogStatus::Loading}};
  s.send(Backends{share_list(std::move(rows))});
  s.wait_for("refresh");
  s.shot();
}

void toasts(Stage& s) {
  s.main_view();
  const std::pair<NotificationSeverity, std::string> notices[] = {
      {NotificationSeverity::Info, s.text("Проверка обновлений пропущена", "Update check skipped")},
      {NotificationSeverity::Success, s.text("Аккаунт добавлен: Steve", "Account added: Steve")},
      {NotificationSeverity::Warning,
       s.text("Не удалось прочитать установленные инстансы с диска; список может быть неполным",
              "Could not read installed instances from disk; the list may be incomplete")},
      {NotificationSeverity::Error, s.text("Не удалось загрузить манифест: соединение отклонено",
                                           "Failed to fetch the manifest: connection refused")},
      {NotificationSeverity::Error,
       s.text("Экземпляр уже запускается или запущен", "Instance is already launching or running")},
  };
  for (const auto& [severity, message] : notices) s.send(Notice{share_text(message), severity});
  s.wait_for("notification-4");
  s.shot();
}

// The toasts stay above the update page too.
void toasts_over_update(Stage& s) {
  s.wait_for("update-page");
  s.send(Notice{share_text(s.text("Проверка обновлений...", "Checking for updates...")),
                NotificationSeverity::Info});
  s.wait_for("notification-0");
  s.shot();
}

// The progress rows on their own, as the card and the details dialog embed
// them: counts, megabytes, no total, a label too long for its row.
void task_progress_rows(Stage& s) {
  s.main_view();
  QQuickItem* list =
      s.place("import QtQuick\nimport Korvel.Shell\nTaskProgressList { width: 320 }", 24, 24);
  if (!list) return;
  auto tasks = share_list<TaskEntry>({
      {.label = share_text(s.text("Проверка файлов установки", "Checking install files")),
       .id = 0,
       .done = 3,
       .total = 10},
      {.label = share_text(s.text("Загрузка файлов установки", "Downloading install files")),
       .id = 1,
       .done = 1'572'864,
       .total = 3'145'728,
       .byte_progress = true},
      {.label = share_text(s.text("Проверка Java", "Checking Java")), .id = 2},
      {.label = share_text(s.text("Распаковка нативных библиотек для этой версии игры",
                                  "Extracting native libraries for this game version")),
       .id = 3,
       .done = 12,
       .total = 10},
      {.label = share_text("finished"), .id = 4, .finished = true},
  });
  list->setProperty("snapshot", TaskProgressModel::wrap(tasks));
  s.wait_for("task-progress-3");
  s.shot();
}

struct Scene {
  const char* name;
  void (*run)(Stage&);
};

const Scene kScenes[] = {
    {"update-checking", update_checking},
    {"update-downloading", update_downloading},
    {"update-downloading-no-total", update_downloading_no_total},
    {"update-applying", update_applying},
    {"update-failed", update_failed},
    {"update-failed-network", update_failed_network},
    {"update-read-only", update_read_only},
    {"main-view", main_view},
    {"main-view-refreshing", main_view_refreshing},
    {"toasts", toasts},
    {"toasts-over-update", toasts_over_update},
    {"task-progress-rows", task_progress_rows},
};

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [SCENE...]\n", argv[0]);
    return 2;
  }
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  QString out = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 2;
  }
  std::vector<std::string> only(argv + 2, argv + argc);
  bool failed = false;
  int run = 0;
  for (const auto& scene : korvel::kScenes) {
    if (!only.empty() && std::find(only.begin(), only.end(), scene.name) == only.end()) continue;
    for (bool russian : {false, true}) {
      korvel::Stage stage(scene.name, russian, out);
      scene.run(stage);
      failed |= stage.failed();
    }
    ++run;
  }
  korvel::set_ui_language(korvel::UiLanguage::English);
  if (run == 0) {
    std::fprintf(stderr, "no scene of that name\n");
    return 2;
  }
  return failed ? 1 : 0;
}
