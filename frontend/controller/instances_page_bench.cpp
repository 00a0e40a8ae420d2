// The instances page with 400 cards, on the offscreen platform:
//  - one instance-tasks event (a new progress snapshot of one card) applied
//    and drawn, beside one instance-cards event carrying the same 400 cards
//    into the page, in the same run (goal: the first at most 0.03 of the
//    second);
//  - the page's first frame beside a bare ListView of 400 text delegates
//    (goal: at most 1.7x);
//  - one keystroke in the backends panel's manifest URL with the cards
//    shown, from the text set to the end of the work it queued (goal: at
//    most 0.2 ms).
// Prints the medians and their ratios, each with the figures measured
// before the page drew only what changed and its goal. Each event starts
// from an idle window, as progress comes to a window that waits for it.
//
// Usage: instances_page_bench [runs]   (offscreen unless a platform is chosen)

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frontend/controller/instances_page_controller.hpp"
#include "frontend/controller/processor.hpp"
#include "frontend/controller/shell.hpp"
#include "frontend/items/shell_images.hpp"
#include "frontend/platform/fonts.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/qt_support.hpp"

namespace {

using namespace korvel;
using testing::task;

constexpr int kCards = 400;
constexpr const char* kSource = "https://mods.example/instance_manifest.json";

constexpr const char* kPageWindow =
    "import QtQuick\nimport Korvel.Shell\n"
    "Window { width: 1180; height: 760; visible: true; color: \"#0e1014\"\n"
    "  InstancesPage { anchors.fill: parent } }\n";

constexpr const char* kBareList =
    "import QtQuick\n"
    "Window { width: 1180; height: 760; visible: true; color: \"#0e1014\"\n"
    "  ListView { anchors.fill: parent; model: 400\n"
    "    delegate: Text { required property int index; color: \"white\"\n"
    "      text: \"Instance \" + index } } }\n";

double ms(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

TaskSnapshot snapshot(uint64_t done) {
  return std::make_shared<const std::vector<TaskEntry>>(std::vector<TaskEntry>{
      task(1, "Downloading files", done, 1000), task(2, "Checking Java", 0, 0)});
}

// The first card installs; the rest are installed, all from one backend.
std::vector<InstanceCard> cards() {
  std::vector<InstanceCard> out;
  for (int i = 0; i < kCards; ++i) {
    InstanceCard c =
        testing::make_card("instance-" + std::to_string(i), InstanceStatusKind::Installed, kSource);
    c.display_name = share_text("Instance " + std::to_string(i));
    c.account_name = share_text("Player");
    c.account_provider = AuthProviderConfig::microsoft();
    if (i == 0) {
      c.status.kind = InstanceStatusKind::Installing;
      // Off the ticks' steps of 50: a tick equal to what the card holds
      // would change nothing and draw nothing.
      c.status.tasks = snapshot(1);
    }
    out.push_back(std::move(c));
  }
  return out;
}

QQuickWindow* checked(QObject* object, QQmlComponent& component) {
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    std::fprintf(stderr, "the window did not load: %s\n", qPrintable(component.errorString()));
    std::exit(2);
  }
  return window;
}

// The page with its own entities, as the window's start builds it.
struct Page {
  FrontendHandles handles;
  std::unique_ptr<InstancesPageController> controller;
  CommandReceiver commands;
  int renders = 0;

  Page() {
    auto [tx, rx] = make_channel<BackendCommand>();
    commands = std::move(rx);
    handles = make_frontend_handles("/data", std::move(tx));
    handles.backends->replace(share_list<BackendRow>({testing::backend_row(kSource)}));
    // With its panels, dialog and overlays, as the window has them.
    controller =
        InstancesPageController::make(handles, std::make_shared<testing::RecordingOpener>());
    QObject::connect(controller.get(), &InstancesPageController::rendered, [this] { ++renders; });
  }

  void apply(BackendEvent event) {
    apply_backend_event(handles, std::move(event), [] {});
  }
};

// Applies the event and turns the loop until the page has drawn it and a
// frame with it has been shown; returns the ms it took. Each starts from an
// idle window, as events come to a window that waits for them.
double applied_and_drawn(Page& page, QQuickWindow* window, BackendEvent event) {
  testing::process_for(20);
  int renders_before = page.renders;
  bool drawn = false;
  double took = 0;
  QElapsedTimer clock;
  // The first frame that shows the page's render of the event.
  auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
    if (drawn || page.renders == renders_before) return;
    drawn = true;
    took = ms(clock);
  });
  clock.start();
  page.apply(std::move(event));
  testing::process_until([&] { return drawn; }, 60000);
  QObject::disconnect(c);
  if (!drawn) {
    std::fprintf(stderr, "an event was never drawn\n");
    std::exit(2);
  }
  return took;
}

// An event that changes nothing: until the work it queued has run (the
// entity compares it and announces nothing, so there is no render or frame
// to wait for).
double applied_unchanged(Page& page, BackendEvent event) {
  testing::process_for(20);
  QElapsedTimer clock;
  clock.start();
  page.apply(std::move(event));
  QCoreApplication::sendPostedEvents();
  return ms(clock);
}

// One keystroke in the backends panel's manifest URL: until the work it
// queued has run.
double keystroke(QObject* backends, const QString& text) {
  testing::process_for(20);
  QElapsedTimer clock;
  clock.start();
  backends->setProperty("manifestUrl", text);
  QCoreApplication::sendPostedEvents();
  return ms(clock);
}

double until_first_frame(QQmlComponent& component) {
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<QObject> root(component.create());
  QQuickWindow* window = checked(root.get(), component);
  bool swapped = false;
  double took = 0;
  auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
    if (swapped) return;
    swapped = true;
    took = ms(clock);
  });
  testing::process_until([&] { return swapped; }, 60000);
  QObject::disconnect(c);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A frame as soon as one is asked for: without this the platform waits
  // 5 ms before each, which would be measured as the page's work.
  if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  // The launcher's own font, as its window uses it.
  load_ui_fonts();

  std::vector<InstanceCard> all = cards();
  Page page;
  QQmlEngine engine;
  engine.addImportPath("qrc:/qt/qml");
  // The panels' shadows, as the launcher's engine has them.
  engine.addImageProvider(QString::fromLatin1(kShellImageProvider), new ShellImageProvider());
  Shell::expose(engine, "korvelInstances", page.controller.get());
  QQmlComponent page_window(&engine);
  page_window.setData(kPageWindow, QUrl());
  QQmlComponent bare_list(&engine);
  bare_list.setData(kBareList, QUrl());

  // Updates: one window with the page; the first of each is not counted.
  std::vector<double> cards_into_page, tasks_event, cards_again, cards_changed, keystrokes;
  {
    std::unique_ptr<QObject> root(page_window.create());
    QQuickWindow* window = checked(root.get(), page_window);
    testing::process_until([&] { return window->isExposed(); }, 60000);
    uint64_t done = 100;
    for (int i = 0; i <= runs; ++i) {
      double full = applied_and_drawn(page, window, backend_event::InstanceCards{share_list(all)});
      done = done % 900 + 50;
      double tick = applied_and_drawn(page, window,
                                      backend_event::InstanceTasks{"instance-0", snapshot(done)});
      double again = applied_unchanged(page, backend_event::InstanceCards{share_list(all)});
      // Every card changes: a new name for each.
      std::vector<InstanceCard> renamed = all;
      for (auto& c : renamed)
        c.display_name = share_text(*c.display_name + " (" + std::to_string(i) + ")");
      double changed =
          applied_and_drawn(page, window, backend_event::InstanceCards{share_list(renamed)});
      // Empty again for the next run's publication (the page starts so).
      applied_and_drawn(page, window, backend_event::InstanceCards{share_list<InstanceCard>({})});
      if (i == 0) continue;
      cards_into_page.push_back(full);
      tasks_event.push_back(tick);
      cards_again.push_back(again);
      cards_changed.push_back(changed);
    }
    // Typing, with the backends panel open beside the 400 cards.
    applied_and_drawn(page, window, backend_event::InstanceCards{share_list(all)});
    page.controller->page().backend_settings_open = true;
    page.controller->mark_changed();
    testing::process_for(50);
    QObject* backends = page.controller->backends();
    QString typed = QStringLiteral("https://packs.example/");
    for (int i = 0; i <= runs; ++i) {
      typed += QChar(u'a' + i % 26);
      double took = keystroke(backends, typed);
      if (i > 0) keystrokes.push_back(took);
    }
  }

  // First frames: the page holding the 400 cards, and the bare list.
  std::vector<double> page_frames, bare_frames;
  until_first_frame(page_window);
  until_first_frame(bare_list);
  for (int i = 0; i < runs; ++i) {
    page_frames.push_back(until_first_frame(page_window));
    bare_frames.push_back(until_first_frame(bare_list));
  }

  double full = median(cards_into_page);
  double tick = median(tasks_event);
  double pf = median(page_frames);
  double bf = median(bare_frames);
  std::vector<double> tick_pairs, frame_pairs;
  for (size_t i = 0; i < tasks_event.size(); ++i)
    tick_pairs.push_back(tasks_event[i] / cards_into_page[i]);
  for (size_t i = 0; i < page_frames.size(); ++i)
    frame_pairs.push_back(page_frames[i] / bare_frames[i]);
  std::printf("platform %s, %d cards, %d runs each, medians:\n",
              QGuiApplication::platformName().toUtf8().constData(), kCards, runs);
  std::printf("  instance-cards event into the empty page, applied and drawn %8.2f ms\n", full);
  std::printf("  instance-tasks event of one card, applied and drawn          %8.2f ms\n", tick);
  std::printf("  ratio                                                        %8.3f\n",
              tick / full);
  std::printf(
      "  the same, median of side-by-side runs                        %8.3f   (before: "
      "0.024-0.039; goal: at most 0.030)\n",
      median(tick_pairs));
  std::printf("  instance-cards event, the same cards again (nothing to draw) %8.2f ms\n",
              median(cards_again));
  std::printf("  instance-cards event, every card renamed, applied and drawn  %8.2f ms\n",
              median(cards_changed));
  std::printf(
      "  one keystroke in the manifest URL, the cards shown           %8.3f ms (before: "
      "0.51-0.84 ms; goal: at most 0.200 ms)\n",
      median(keystrokes));
  std::printf("  first frame, bare ListView of 400 text delegates             %8.2f ms\n", bf);
  std::printf("  first frame, the page with 400 cards                         %8.2f ms\n", pf);
  std::printf("  ratio                                                        %8.2f\n", pf / bf);
  std::printf(
      "  the same, median of side-by-side runs                        %8.2f   (before: "
      "1.58-1.68; goal: at most 1.70)\n",
      median(frame_pairs));
  return 0;
}
