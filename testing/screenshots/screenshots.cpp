// Draws the launcher's real window in set scenes, in both languages, and
// saves each as "{scene}-{en|ru}.png" in the output directory. Each scene
// gets a window of its own, fed events as the backend would send them.
//
// Usage: frontend_screenshots OUT_DIR [SCENE...]   (all scenes when none
// is named; scripts/screenshots.sh runs it on a virtual display)
//
// A new scene is a function below and a row in `kScenes`.

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/controller/task_progress_model.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/window_harness.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"
#include "utils/url.hpp"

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
    QQuickItem* item = testing::wait_shown(window(), name, 10000);
    if (!item) fail("\"" + name.toStdString() + "\" never appeared");
    return item;
  }
  void click(const QString& name) {
    QQuickItem* item = wait_for(name);
    if (!item) return;
    QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // The pointer moves there first, so what it hovers is what a user's
    // would.
    for (auto type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, at, item->window()->mapToGlobal(at),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier);
      QCoreApplication::sendEvent(window(), &e);
    }
    settle();
  }

  // Clicks the field and types the text into it, key by key.
  void type(const QString& name, const QString& text) {
    click(name);
    QQuickItem* field = shown(name);
    if (!field || !field->hasActiveFocus()) {
      fail("\"" + name.toStdString() + "\" took no focus");
      return;
    }
    for (QChar ch : text) {
      for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(window(), &e);
      }
    }
    settle();
  }
  // Scrolls the scroll view named so to the part of its way given (1 is
  // its end).
  void scroll(const QString& name, qreal part) {
    QQuickItem* view = wait_for(name);
    if (!view) return;
    // A Flickable scrolls itself, a ScrollView its Flickable.
    auto* flick = view->property("contentY").isValid()
                      ? view
                      : view->property("contentItem").value<QQuickItem*>();
    if (!flick) {
      fail("\"" + name.toStdString() + "\" has no content to scroll");
      return;
    }
    qreal end = flick->property("contentHeight").toReal() - flick->height();
    flick->setProperty("contentY", std::max<qreal>(0, end * part));
    settle();
  }

  // The window at its least size, as on a small screen.
  void least_size() {
    window()->resize(window()->minimumSize());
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
  QQuickItem* shown(const QString& name) const { return testing::find_visible(window(), name); }

  // Lets queued events and loaders finish, then waits for two more frames.
  void settle() {
    testing::process_for(150);
    testing::settle_frames(window(), 10000);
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
  // On a ground of its own, below the page's header and empty-state text.
  QQuickItem* list = s.place(
      "import QtQuick\nimport Korvel.Shell\n"
      "Rectangle { color: Theme.background; width: 344; height: rows.height + 24;"
      " property alias snapshot: rows.snapshot;"
      " TaskProgressList { id: rows; x: 12; y: 12; width: 320 } }",
      12, 120);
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

// --- The instances page's cards ---------------------------------------------

Url url(std::string_view text) { return *Url::parse(text); }

// A card of the backend at `source` (local when empty) in the state given.
InstanceCard page_card(std::string key, std::string name, InstanceStatusKind kind,
                       std::string_view source) {
  std::optional<std::string> from;
  if (!source.empty()) from = std::string(source);
  InstanceCard c = testing::make_card(std::move(key), kind, std::move(from));
  c.display_name = share_text(std::move(name));
  c.account_name = share_text("Steve");
  c.account_provider = AuthProviderConfig::microsoft();
  return c;
}

// Cards in every state, with and without an account, a backend that is
// offline and the local group; then the end of the list.
void instance_cards(Stage& s) {
  s.main_view();
  const std::string one = "https://mods.example/one/instance_manifest.json";
  const std::string two = "https://packs.example/m.json";
  std::vector<BackendRow> rows = {
      BackendRow{.status = CatalogStatus::Loaded, .instance_count = 9, .url = url(one)},
      BackendRow{.status = CatalogStatus::Offline, .url = url(two)}};
  s.send(Backends{share_list(std::move(rows))});
  using K = InstanceStatusKind;
  std::vector<InstanceCard> cards;
  InstanceCard available = page_card("vanilla-plus", "Vanilla Plus", K::Available, one);
  available.detail_first = share_text("1.20.1");
  available.detail_second = share_text("Fabric");
  cards.push_back(available);
  InstanceCard installed = page_card("survival", "Survival", K::Installed, one);
  installed.highlighted = true;
  cards.push_back(installed);
  InstanceCard outdated = page_card("tech", "Tech World", K::Outdated, one);
  outdated.account_note = share_text("note");
  outdated.account_name = nullptr;
  outdated.required_provider = AuthProviderConfig::ely_by("korvel", "secret");
  cards.push_back(outdated);
  InstanceCard installing = page_card("skyblock", "Skyblock", K::Installing, one);
  installing.status.tasks = share_list<TaskEntry>(
      {{.label = share_text(s.text("Загрузка файлов установки", "Downloading install files")),
        .id = 1,
        .done = 1'572'864,
        .total = 3'145'728,
        .byte_progress = true},
       {.label = share_text(s.text("Проверка Java", "Checking Java")), .id = 2}});
  installing.launch_after_install = true;
  cards.push_back(installing);
  InstanceCard failed = page_card("magic", "Magic", K::Failed, one);
  failed.status.text = share_text("HTTP 503");
  cards.push_back(failed);
  cards.push_back(page_card("creative", "Creative", K::Launching, one));
  InstanceCard running = page_card("pvp", "PvP Arena", K::Running, one);
  running.account_override = AccountRef{Uuid(), "Alex"};
  cards.push_back(running);
  InstanceCard exited = page_card("modded", "Modded", K::Message, one);
  exited.status.text =
      share_text(s.text("Minecraft завершился с кодом 1", "Minecraft exited with code 1"));
  exited.attention = true;
  cards.push_back(exited);
  cards.push_back(page_card("old-pack", "Old Pack", K::Orphaned, one));
  InstanceCard local = page_card("my-world", s.text("Мой мир", "My World"), K::Installed, "");
  local.account_provider = AuthProviderConfig::offline();
  cards.push_back(local);
  cards.push_back(page_card("forge-test", "Forge Test", K::Available, ""));
  s.send(InstanceCards{share_list(std::move(cards))});
  s.wait_for("instance-card-vanilla-plus");
  s.shot();
  QQuickItem* list = s.wait_for("instances-list");
  if (!list) return;
  // Twice: the rows made by the first jump give the list its true end.
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  s.wait_for("add-local-instance");
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  s.shot("end");
}

// --- The instances page's parts --------------------------------------------
// Opened as a user would, with the page's own buttons: the page places them.

AccountRow account(uint8_t id, std::string name, AuthProviderConfig provider) {
  return testing::account_row(Uuid(Uuid::Bytes{0x5a, id}), std::move(name), std::move(provider));
}

// A Microsoft account and an Ely.by one.
std::vector<AccountRow> two_accounts() {
  return {account(1, "Steve", AuthProviderConfig::microsoft()),
          account(2, "Alex_Builder_2011", AuthProviderConfig::ely_by("korvel", "secret"))};
}

// The accounts panel with two accounts, on the main view.
void open_accounts(Stage& s) {
  s.main_view();
  s.send(Accounts{share_list(two_accounts())});
  s.click("open-accounts");
  s.wait_for("settings-remove-account-5a020000-0000-0000-0000-000000000000-Alex_Builder_2011");
}

void accounts_panel(Stage& s) {
  open_accounts(s);
  s.type("offline-nickname-input", QString::fromStdString(s.text("Игрок Один", "Player One")));
  s.shot();
}

void backends_panel(Stage& s) {
  s.main_view();
  std::vector<BackendRow> rows = {
      {.status = CatalogStatus::Loaded,
       .instance_count = 3,
       .url = url("https://deploy:hunter2@packs.example.org/main/instance_manifest.json"),
       .configured = true},
      {.status = CatalogStatus::Loading,
       .url = url("https://mirror.example.net/instance_manifest.json"),
       .in_use = true},
      {.status = CatalogStatus::Failed,
       .message = share_text(
           "error sending request for url (https://cdn.example.com/data/instance_manifest.json): "
           "operation timed out after 30 seconds while connecting to 203.0.113.7:443"),
       .url = url("https://cdn.example.com/data/instance_manifest.json")},
  };
  s.send(Backends{share_list(std::move(rows))});
  s.click("open-backends");
  s.wait_for(
      "backend-panel-remove-https://deploy:***@packs.example.org/main/instance_manifest.json");
  s.type("manifest-url-input", "packs.example.org/instance_manifest.json");
  s.wait_for("manifest-url-error");
  s.shot();
  s.scroll("backends-panel-scroll", 1);
  s.shot("end");
}

void settings_panel(Stage& s) {
  s.main_view();
  s.send(LauncherSettings{s.russian() ? "ru" : "en", true, false});
  s.click("open-settings");
  s.click("delete-all-launcher-data");
  s.shot();
}

// The sign-in started from the accounts panel, over it; "8x2" in the code
// and the link must show as typed, not as "8×2".
void sign_in_panel(Stage& s) {
  open_accounts(s);
  s.send(AuthPromptReceived{
      AuthTargetAddAccount{},
      AuthPromptLinkCode{"https://login.example.com/oauth20_remoteconnect.srf?lc=1033&otc=K7Q8x2PL",
                         "K7Q8x2PL"}});
  s.wait_for("auth-qr-image");
  s.shot();
}

// --- At the window's least size --------------------------------------------
// Each part as small as the window may be made, with the longest texts a
// sign-in service may send; a shot of the top and one scrolled to the end.

std::string repeated(std::string_view unit, size_t length) {
  std::string out;
  while (out.size() < length) out += unit;
  out.resize(length);
  return out;
}

void small_side_panel(Stage& s, const char* open, const QString& panel) {
  s.least_size();
  s.click(open);
  s.wait_for(panel);
  s.shot();
  s.scroll(panel + "-scroll", 1);
  s.shot("end");
}

void small_accounts_panel(Stage& s) {
  open_accounts(s);
  s.click("close-accounts");
  small_side_panel(s, "open-accounts", "accounts-panel");
}

void small_backends_panel(Stage& s) {
  s.main_view();
  std::vector<BackendRow> rows;
  for (const char* u : {"https://packs.example.org/main/instance_manifest.json",
                        "https://mirror.example.net/instance_manifest.json",
                        "https://cdn.example.com/data/instance_manifest.json"}) {
    rows.push_back({.status = CatalogStatus::Loaded, .url = url(u), .configured = true});
  }
  s.send(Backends{share_list(std::move(rows))});
  small_side_panel(s, "open-backends", "backends-panel");
}

void small_settings_panel(Stage& s) {
  s.main_view();
  small_side_panel(s, "open-settings", "settings-panel");
}

// The sign-in over the accounts panel, with a code of 100,000 characters.
void small_sign_in_long_code(Stage& s) {
  open_accounts(s);
  s.least_size();
  s.send(AuthPromptReceived{
      AuthTargetAddAccount{},
      AuthPromptLinkCode{"https://login.example.com/device", repeated("K7QX2MPL", 100'000)}});
  s.wait_for("auth-qr-image");
  s.shot();
  s.scroll("sign-in-panel-scroll", 1);
  s.shot("end");
}

// A link of 2,331 bytes: its QR code is taller than the room.
void small_sign_in_long_link(Stage& s) {
  open_accounts(s);
  s.least_size();
  std::string link = "https://login.example.com/oauth20_remoteconnect.srf?otc=";
  link += repeated("Q8x2Lm7Z", 2'331 - link.size());
  s.send(AuthPromptReceived{AuthTargetAddAccount{}, AuthPromptLink{link}});
  s.wait_for("auth-qr-image");
  s.shot();
  s.scroll("sign-in-panel-scroll", 0.6);
  s.shot("qr");
  s.scroll("sign-in-panel-scroll", 1);
  s.shot("end");
}

void small_advanced_accounts(Stage& s) {
  open_accounts(s);
  s.least_size();
  s.scroll("accounts-panel-scroll", 1);
  s.click("settings-add-account-advanced");
  s.wait_for("advanced-accounts-panel");
  s.shot();
  s.scroll("advanced-accounts-scroll", 1);
  s.shot("end");
}

void advanced_accounts_panel(Stage& s) {
  open_accounts(s);
  s.click("settings-add-account-advanced");
  s.wait_for("advanced-accounts-panel");
  s.type("telegram-base-url-input", "https://tg-auth.example.org/");
  s.type("elyby-client-secret-input", "s3cret");
  s.shot();
}

void open_create_dialog(Stage& s) {
  s.main_view();
  s.click("add-local-instance");
  s.wait_for("create-local-card");
}

void create_loading(Stage& s) {
  open_create_dialog(s);
  s.wait_for("create-local-versions-loading");
  s.shot();
}

void create_failed(Stage& s) {
  open_create_dialog(s);
  s.send(GameVersions{"", share_list<GameVersionEntry>({}),
                      share_text("error sending request for url "
                                 "(https://meta.example.net/mc/game/version_manifest_v2.json): "
                                 "dns error: failed to lookup address information")});
  s.wait_for("reload-local-create-versions");
  s.shot();
}

void create_ready(Stage& s) {
  open_create_dialog(s);
  s.send(GameVersions{"1.21.1",
                      share_list<GameVersionEntry>({{"1.21.1", "release"},
                                                    {"1.21", "release"},
                                                    {"24w33a", "snapshot"},
                                                    {"1.20.6", "release"},
                                                    {"1.20.4", "release"},
                                                    {"1.20.1", "release"}}),
                      nullptr});
  s.wait_for("create-local-game-version");
  s.type("create-local-name", QString::fromStdString(s.text("Мой мир", "My World")));
  s.click("create-local-loader-fabric");
  s.send(LoaderVersions{"1.21.1", LoaderKind::Fabric,
                        share_list<std::string>({"0.16.5", "0.16.4", "0.16.3", "0.16.2", "0.16.0",
                                                 "0.15.11", "0.15.10", "0.15.7", "0.14.25"}),
                        nullptr});
  s.wait_for("create-local-loader-version");
  s.shot();
  s.click("create-local-loader-version-open");
  s.wait_for("create-local-loader-version-search");
  s.type("create-local-loader-version-search", "0.16");
  s.wait_for("create-local-loader-version-option-0.16.2");
  s.shot("search");
}

// The create dialog filled in, beside the accounts panel, then made small.
void small_create(Stage& s) {
  open_create_dialog(s);
  s.send(GameVersions{"1.21.1",
                      share_list<GameVersionEntry>({{"1.21.1", "release"}, {"1.21", "release"}}),
                      nullptr});
  s.wait_for("create-local-game-version");
  s.click("create-local-loader-fabric");
  s.send(
      LoaderVersions{"1.21.1", LoaderKind::Fabric, share_list<std::string>({"0.16.5"}), nullptr});
  s.wait_for("create-local-loader-version");
  s.least_size();
  s.shot();
  s.scroll("create-local-scroll", 1);
  s.shot("end");
  s.click("open-accounts");
  s.wait_for("accounts-panel");
  s.scroll("create-local-scroll", 0);
  s.shot("beside");
}

InstanceCard details_card(const Stage& s, InstanceStatusKind kind) {
  InstanceCard c = testing::make_card("spring-server", kind,
                                      "https://packs.example.org/main/instance_manifest.json");
  c.display_name = share_text(s.text("Весенний сервер: выживание", "Spring Server: Survival"));
  c.installed = true;
  c.game_version = share_text("1.21.1");
  c.loader = share_text("fabric");
  c.java_version = "21";
  c.default_memory_mb = 4096;
  c.memory_mb = 6144;
  c.jvm_gc_opts = JvmGcPreset::G1gc;
  c.jvm_opts = share_text("-XX:+UseStringDeduplication");
  c.selected_account = AccountRef{Uuid(Uuid::Bytes{0x5a, 1}), "Steve"};
  c.account_name = share_text("Steve");
  c.account_provider = AuthProviderConfig::microsoft();
  c.has_compatible_account = true;
  c.optional_sets = share_list(std::vector<OptionalSetState>{
      {share_text("shaders"), share_text(s.text("Шейдеры", "Shaders")), true, false},
      {share_text("minimap"), share_text(s.text("Миникарта", "Minimap")), false, true},
      {share_text("voice"), share_text(s.text("Голосовой чат", "Voice chat")), false, false}});
  return c;
}

// The details of the card in the side column, opened by its "Settings".
void show_details(Stage& s, InstanceCard card) {
  s.main_view();
  s.send(Accounts{share_list(std::vector<AccountRow>{
      account(1, "Steve", AuthProviderConfig::microsoft()),
      account(3, s.text("Игрок", "Player"), AuthProviderConfig::offline())})});
  // The card is listed under its backend.
  std::vector<BackendRow> rows = {
      BackendRow{.status = CatalogStatus::Loaded, .instance_count = 1, .url = *card.manifest_url}};
  s.send(Backends{share_list(std::move(rows))});
  QString settings = QString::fromStdString("settings-" + card.key);
  s.send(InstanceCards{share_list(std::vector<InstanceCard>{std::move(card)})});
  s.click(settings);
  s.wait_for("instance-details");
}

// Shots of the top, the middle and the end.
void details_shots(Stage& s) {
  s.shot();
  s.scroll("instance-details-scroll", 0.5);
  s.shot("middle");
  s.scroll("instance-details-scroll", 1);
  s.shot("end");
}

void details_installed(Stage& s) {
  show_details(s, details_card(s, InstanceStatusKind::Installed));
  s.wait_for("optional-mod-set-spring-server-voice");
  s.send(JavaResolved{"spring-server", share_text("/usr/lib/jvm/java-21-openjdk-amd64/bin/java")});
  details_shots(s);
}

// Failed, and no account of the provider it needs: the override rows and
// the account note.
void details_failed(Stage& s) {
  InstanceCard c = details_card(s, InstanceStatusKind::Failed);
  c.status.text = share_text(
      "checksum mismatch for mods/sodium-fabric-0.5.11+mc1.21.jar: expected sha1 "
      "4b825dc642cb6eb9a060e54bf8d69288fbee4904, got da39a3ee5e6b4b0d3255bfef95601890afd80709");
  c.required_provider = AuthProviderConfig::ely_by("korvel", "secret");
  c.selected_account.reset();
  c.account_name = nullptr;
  c.account_provider.reset();
  c.has_compatible_account = false;
  c.account_note = share_text(s.text(
      "Выберите подходящий аккаунт или переопределение аккаунта перед запуском.",
      "Select a compatible account or choose an instance account override before launching."));
  show_details(s, std::move(c));
  s.wait_for("instance-details-failure");
  details_shots(s);
}

void details_installing(Stage& s) {
  InstanceCard c = details_card(s, InstanceStatusKind::Installing);
  c.status.tasks = share_list<TaskEntry>({
      {.label = share_text(s.text("Загрузка файлов установки", "Downloading install files")),
       .id = 1,
       .done = 1'572'864,
       .total = 3'145'728,
       .byte_progress = true},
      {.label = share_text(s.text("Распаковка нативных библиотек для этой версии игры",
                                  "Extracting native libraries for this game version")),
       .id = 2,
       .done = 4,
       .total = 10},
  });
  show_details(s, std::move(c));
  s.wait_for("details-progress-2");
  details_shots(s);
}

void small_details(Stage& s) {
  s.least_size();
  show_details(s, details_card(s, InstanceStatusKind::Installed));
  s.wait_for("optional-mod-set-spring-server-voice");
  details_shots(s);
}

void details_running(Stage& s) {
  show_details(s, details_card(s, InstanceStatusKind::Running));
  s.wait_for("detail-kill-spring-server");
  details_shots(s);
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
    {"instance-cards", instance_cards},
    {"accounts-panel", accounts_panel},
    {"backends-panel", backends_panel},
    {"settings-panel", settings_panel},
    {"sign-in-panel", sign_in_panel},
    {"advanced-accounts-panel", advanced_accounts_panel},
    {"create-loading", create_loading},
    {"create-failed", create_failed},
    {"create-ready", create_ready},
    {"details-installed", details_installed},
    {"details-failed", details_failed},
    {"details-installing", details_installing},
    {"details-running", details_running},
    {"small-accounts-panel", small_accounts_panel},
    {"small-backends-panel", small_backends_panel},
    {"small-settings-panel", small_settings_panel},
    {"small-sign-in-long-code", small_sign_in_long_code},
    {"small-sign-in-long-link", small_sign_in_long_link},
    {"small-advanced-accounts", small_advanced_accounts},
    {"small-create", small_create},
    {"small-details", small_details},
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
