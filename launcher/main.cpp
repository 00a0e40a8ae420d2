#include <cstdio>
#include <exception>

#include "launcher/launcher_window.hpp"
#include "launcher/startup.hpp"
#include "utils/fatal.hpp"
#include "utils/platform/self_process.hpp"

int main(int argc, char** argv) {
  // First: once an update has replaced the executable, the system names the
  // old, deleted image.
  korvel::platform::capture_process_start(argc, argv);
  std::set_terminate([] { korvel::fatal_error("fatal error: unhandled exception"); });
  return korvel::run_launcher(
      korvel::DataDirSources::system(), stdout, stderr,
      [&](const auto& data_dir) { return korvel::run_launcher_window(argc, argv, data_dir); });
}
