// Time from the frontend start to the main window's first frame, beside a
// bare Qt Quick window with one text, in the same process and run; prints
// the medians and their ratios (goal: at most 1.3 to the bare window that
// makes its engine and compiles its text, as the launcher's start does).
//
// Usage: window_start_bench [runs]   (offscreen unless a platform is chosen)

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frontend/lib.hpp"
#include "testing/qt_support.hpp"

namespace {

using namespace korvel;

constexpr const char* kBareWindow =
    "import QtQuick\n"
    "Window { visible: true; width: 1180; height: 760; color: \"#0e1014\"\n"
    "  Text { anchors.centerIn: parent; color: \"white\"; text: \"Korvel Launcher\" } }\n";

// Turns the loop until the window has shown its first frame; returns the ms
// since `clock` started.
double until_first_frame(QQuickWindow* window, const QElapsedTimer& clock) {
  bool swapped = false;
  auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
  testing::process_until([&] { return swapped; }, 60000);
  QObject::disconnect(c);
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

QQuickWindow* checked(QObject* object) {
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    std::fprintf(stderr, "the bare window did not load\n");
    std::exit(2);
  }
  return window;
}

// A new engine that compiles the text, as the launcher's start makes one.
double bare_window() {
  QElapsedTimer clock;
  clock.start();
  QQmlApplicationEngine engine;
  engine.loadData(kBareWindow);
  return until_first_frame(checked(engine.rootObjects().value(0)), clock);
}

// The stricter baseline: engine and compiled component made beforehand,
// only the window's creation and first frame timed.
double bare_window_precompiled(QQmlComponent& component) {
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<QObject> window(component.create());
  return until_first_frame(checked(window.get()), clock);
}

double launcher_window() {
  auto [ev_tx, ev_rx] = make_channel<BackendEvent>();
  auto [cmd_tx, cmd_rx] = make_channel<BackendCommand>();
  // What a backend has published by the time the window opens.
  ev_tx.send(backend_event::Backends{share_list<BackendRow>({})});
  ev_tx.send(backend_event::LauncherSettings{"en", false, false});
  ev_tx.send(backend_event::Accounts{share_list<AccountRow>({})});
  ev_tx.send(backend_event::InstanceCards{share_list<InstanceCard>({})});
  QElapsedTimer clock;
  clock.start();
  auto frontend = start_frontend(FrontendStartData{"/data", std::move(cmd_tx), std::move(ev_rx)});
  return until_first_frame(frontend->window(), clock);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);

  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(kBareWindow, QUrl());

  // The first of each loads plugins, fonts and caches; not counted.
  bare_window();
  bare_window_precompiled(component);
  launcher_window();
  std::vector<double> bare;
  std::vector<double> precompiled;
  std::vector<double> launcher;
  for (int i = 0; i < runs; ++i) {
    bare.push_back(bare_window());
    precompiled.push_back(bare_window_precompiled(component));
    launcher.push_back(launcher_window());
  }
  double b = median(bare);
  double p = median(precompiled);
  double l = median(launcher);
  // Runs side by side share the machine's load of the moment.
  std::vector<double> pairs;
  for (int i = 0; i < runs; ++i) pairs.push_back(launcher[i] / bare[i]);
  std::printf("platform %s, %d runs each, medians from start to first frame:\n",
              QGuiApplication::platformName().toUtf8().constData(), runs);
  std::printf("  bare window with one text, new engine     %8.2f ms\n", b);
  std::printf("  bare window with one text, compiled       %8.2f ms\n", p);
  std::printf("  launcher main window                      %8.2f ms\n", l);
  std::printf("  ratio to the bare window, new engine      %8.2f   (goal: at most 1.30)\n", l / b);
  std::printf("  the same, median of side-by-side runs     %8.2f\n", median(pairs));
  std::printf("  ratio to the bare window, compiled        %8.2f\n", l / p);
  return 0;
}
