/*
 * Records how the process was started, then lets run_launcher prepare the data directory and the
 * log before its callback opens the window. The callback's return value becomes the exit code.
 */
#include <fmt/format.h>

#include <cstdio>
#include <exception>

#include "backend/world_services.hpp"
#include "launcher/launcher_window.hpp"
#include "launcher/startup.hpp"
#include "utils/fatal.hpp"
#include "utils/logging.hpp"
#include "utils/platform/self_process.hpp"

int main(int argc, char** argv) {
  // First: once an update has replaced the executable, the system names the
  // old, deleted image.
  korvel::platform::capture_process_start(argc, argv);
  std::set_terminate([] { korvel::fatal_error("fatal error: unhandled exception"); });
  return korvel::run_launcher(
      korvel::DataDirSources::system(), stdout, stderr, [&](const auto& data_dir) {
        korvel::BackendOptions options;
        auto world = korvel::development_world(korvel::platform::process_env());
        // Two layers: a failed outer result ends the run with 1, while an empty inner value means
        // an ordinary run with the options left at their defaults.
        if (!world) {
          fmt::print(stderr, "Error: {}\n", world.error());
          return 1;
        }
        if (*world) {
          korvel::log_info("launcher", "Development run against the stand-in services at {}",
                           (*world)->as_str());
          korvel::point_at_world(options, **world);
        }
        return korvel::run_launcher_window(argc, argv, data_dir, std::move(options));
      });
}
