#include "launcher/launcher_window.hpp"

#include <fmt/format.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "frontend/lib.hpp"
#include "launcher/backend_host.hpp"
#include "utils/logging.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher";

bool set(const platform::EnvLookup& env, const char* name) {
  auto value = env(name);
  return value && !value->empty();
}

}  // namespace

std::optional<std::string> missing_display_error(const platform::EnvLookup& env) {
  if (set(env, "QT_QPA_PLATFORM") || set(env, "DISPLAY") || set(env, "WAYLAND_DISPLAY")) {
    return std::nullopt;
  }
  return "no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set (set "
         "QT_QPA_PLATFORM=offscreen to run without one, or use xvfb-run)";
}

int run_launcher_window(int& argc, char** argv, const std::filesystem::path& data_dir,
                        BackendOptions options) {
  // Before Qt would fail with its list of platform plugins.
  if (auto missing = missing_display_error(platform::process_env())) {
    fmt::print(stderr, "Error: {}\n", *missing);
    return 1;
  }

  // Before any thread starts, so that none of them takes the signals.
  StopSignals stop_signals;
  BackendHost backend(data_dir, std::move(options));

  QGuiApplication app(argc, argv);
  QSocketNotifier on_signal(stop_signals.fd(), QSocketNotifier::Read);
  QObject::connect(&on_signal, &QSocketNotifier::activated, &app, [&stop_signals] {
    if (int sig = stop_signals.take()) {
      log_info(kTarget, "Received signal {}, shutting down", sig);
      QCoreApplication::quit();
    }
  });

  auto frontend =
      start_frontend(FrontendStartData{data_dir, backend.take_commands(), backend.take_events()});
  QGuiApplication::exec();

  // The UI's ends go with its objects, which ends the command loop.
  frontend.reset();
  backend.stop();
  return 0;
}

}  // namespace korvel
