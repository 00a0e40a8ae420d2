#include <cstdio>
#include <exception>

#include "launcher/backend_host.hpp"
#include "launcher/startup.hpp"
#include "utils/fatal.hpp"
#include "utils/platform/self_process.hpp"

int main(int argc, char** argv) {
  // First: once an update has replaced the executable, the system names the
  // old, deleted image.
  korvel::platform::capture_process_start(argc, argv);
  std::set_terminate([] { korvel::fatal_error("fatal error: unhandled exception"); });
  // The window comes later; until then the backend runs headless.
  return korvel::run_launcher(
      korvel::DataDirSources::system(), stdout, stderr,
      [](const auto& data_dir) { return korvel::run_backend_headless(data_dir); });
}
