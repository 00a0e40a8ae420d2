// Time to the launcher window's first frame beside a bare Qt Quick window
// with one text, in the same run. The launcher's window opens on the main
// view (the backend said before the window opened that no update is
// checked, as a build without an update key does) and on the update check
// (the page that covers the window until the backend answers).
//
// Two kinds of run: each window in a fresh process of this program, from
// its spawn to the frame, as a start costs (the QML modules loaded, the
// fonts found; the kinds take turns, which goes first rotating round by
// round), and each again in this process once the first of each has loaded
// everything (the engine and the window alone). Prints the medians and the
// ratios to the bare window; the goal, at most 1.3 for the main view (paired
// within a round), is a start's: the fresh processes'. In one process there
// is nothing left to load, and the figures show what the windows' items
// cost beside one text.
//
// Usage: window_start_bench [runs]   (offscreen unless a platform is chosen)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/lib.hpp"
#include "testing/qt_support.hpp"

extern char** environ;

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

constexpr const char* kBareWindow =
    "import QtQuick\n"
    "Window { visible: true; width: 1180; height: 760; color: \"#0e1014\"\n"
    "  Text { anchors.centerIn: parent; color: \"white\"; text: \"Korvel Launcher\" } }\n";

// The windows measured, in the order of a round.
constexpr const char* kKinds[] = {"bare", "main", "check"};
constexpr size_t kKindCount = std::size(kKinds);

// Turns the loop until the window has shown its first frame; returns the ms
// from `clock`'s start to that frame's swap (what the loop does after it in
// the same turn, such as the parts the page builds then, is not counted).
// `at_frame` runs right at the swap.
double until_first_frame(QQuickWindow* window, const QElapsedTimer& clock,
                         void (*at_frame)() = nullptr) {
  double ms = -1;
  auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
    if (ms >= 0) return;
    ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (at_frame) at_frame();
  });
  testing::process_until([&] { return ms >= 0; }, 60000);
  QObject::disconnect(c);
  return ms;
}

QQuickWindow* checked(QObject* object) {
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    std::fprintf(stderr, "the bare window did not load\n");
    std::exit(2);
  }
  return window;
}

// What a backend has published by the time the window opens; with
// `checking` the update check has not answered yet.
std::unique_ptr<Frontend> open_launcher(bool checking) {
  auto [ev_tx, ev_rx] = make_channel<BackendEvent>();
  auto [cmd_tx, cmd_rx] = make_channel<BackendCommand>();
  if (!checking) {
    ev_tx.send(backend_event::UpdateState{UpdateStatus{.kind = UpdateStatus::Kind::Skipped}});
  }
  ev_tx.send(backend_event::Backends{share_list<BackendRow>({})});
  ev_tx.send(backend_event::LauncherSettings{"en", false, false});
  ev_tx.send(backend_event::Accounts{share_list<AccountRow>({})});
  ev_tx.send(backend_event::InstanceCards{share_list<InstanceCard>({})});
  return start_frontend(FrontendStartData{"/data", std::move(cmd_tx), std::move(ev_rx)});
}

// One window of the kind named, to its first frame; the ms it took. A new
// engine compiles the bare window's text, as the launcher's start makes one.
double first_frame(const std::string& kind) {
  QElapsedTimer clock;
  clock.start();
  if (kind == "bare") {
    QQmlApplicationEngine engine;
    engine.loadData(kBareWindow);
    return until_first_frame(checked(engine.rootObjects().value(0)), clock);
  }
  auto frontend = open_launcher(kind == "check");
  return until_first_frame(frontend->window(), clock);
}

// The stricter baseline: engine and compiled component made beforehand,
// only the window's creation and first frame timed.
double bare_window_precompiled(QQmlComponent& component) {
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<QObject> window(component.create());
  return until_first_frame(checked(window.get()), clock);
}

// A fresh process at its first frame: a line on the output, and the end
// without tearing anything down or doing what that turn would do next.
void say_ready() {
  if (::write(1, "ready\n", 6) != 6) std::_Exit(2);
  std::_Exit(0);
}

// In a fresh process: the window to its first frame.
[[noreturn]] void first_frame_once(const std::string& kind, char* program) {
  int qt_argc = 1;
  QGuiApplication app(qt_argc, &program);
  QElapsedTimer clock;
  clock.start();
  if (kind == "bare") {
    auto* engine = new QQmlApplicationEngine();
    engine->loadData(kBareWindow);
    until_first_frame(checked(engine->rootObjects().value(0)), clock, say_ready);
  } else {
    until_first_frame(open_launcher(kind == "check").release()->window(), clock, say_ready);
  }
  std::_Exit(2);
}

// Spawns this program for one window; the ms from the spawn to the line it
// writes at the first frame.
double fresh_process(const char* kind) {
  int out[2];
  if (pipe(out) != 0) std::exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe";
  std::string once = "--once";
  std::string which = kind;
  char* argv[] = {self.data(), once.data(), which.data(), nullptr};
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0) std::exit(2);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char line[16] = {};
  ssize_t n = ::read(out[0], line, sizeof line - 1);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0 || std::strncmp(line, "ready", 5) != 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the %s window did not show\n", kind);
    std::exit(2);
  }
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Per kind, one time per round.
using Times = std::vector<std::vector<double>>;

// Rounds of every kind, the one to go first moving on by one each round.
template <class Run>
Times rounds(int runs, Run run) {
  Times times(kKindCount);
  for (int r = 0; r < runs; ++r) {
    for (size_t k = 0; k < kKindCount; ++k) {
      size_t kind = (k + static_cast<size_t>(r)) % kKindCount;
      times[kind].push_back(run(kKinds[kind]));
    }
  }
  return times;
}

// Median of the ratios within each round: the runs of a round share the
// machine's load of the moment.
double paired(const std::vector<double>& ours, const std::vector<double>& bare) {
  std::vector<double> pairs;
  for (size_t i = 0; i < ours.size(); ++i) pairs.push_back(ours[i] / bare[i]);
  return median(pairs);
}

void report(const Times& t, bool judged) {
  std::printf("  bare window with one text                 %8.2f ms\n", median(t[0]));
  std::printf("  launcher, main view                       %8.2f ms\n", median(t[1]));
  std::printf("  launcher, update check                    %8.2f ms\n", median(t[2]));
  double main_paired = paired(t[1], t[0]);
  std::printf("  main view / bare window                   %8.2f   paired %.2f%s\n",
              median(t[1]) / median(t[0]), main_paired,
              !judged              ? ""
              : main_paired <= 1.3 ? "   (goal: at most 1.30; met)"
                                   : "   (goal: at most 1.30; MISSED)");
  std::printf("  update check / bare window                %8.2f   paired %.2f\n",
              median(t[2]) / median(t[0]), paired(t[2], t[0]));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 2 && std::strcmp(argv[1], "--once") == 0) first_frame_once(argv[2], argv[0]);
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

  // The fresh processes first, while this one has made nothing of Qt's.
  // The first of each warms the disk cache; not counted.
  for (const char* kind : kKinds) fresh_process(kind);
  Times fresh = rounds(runs, fresh_process);

  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(kBareWindow, QUrl());
  // The first of each loads plugins, fonts and caches; not counted.
  for (const char* kind : kKinds) first_frame(kind);
  bare_window_precompiled(component);
  Times warm = rounds(runs, [](const char* kind) { return first_frame(kind); });
  std::vector<double> precompiled;
  for (int i = 0; i < runs; ++i) precompiled.push_back(bare_window_precompiled(component));

  std::printf("platform %s, %d runs each, medians to the first frame\n",
              QGuiApplication::platformName().toUtf8().constData(), runs);
  std::printf("in a fresh process each, from its spawn:\n");
  report(fresh, true);
  std::printf("in this process, everything loaded by a first run:\n");
  report(warm, false);
  std::printf("  bare window, its component compiled before %7.2f ms; main view / it %.2f\n",
              median(precompiled), median(warm[1]) / median(precompiled));
  return 0;
}
