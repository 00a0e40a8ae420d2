#include <cstdio>
#include <exception>

#include "launcher/backend_host.hpp"
#include "launcher/startup.hpp"
#include "utils/fatal.hpp"

int main(int argc, char** argv) {
  korvel::set_restart_arguments(std::vector<std::string>(argv, argv + argc));
  std::set_terminate([] { korvel::fatal_error("fatal error: unhandled exception"); });
  // The window comes later; until then the backend runs headless.
  return korvel::run_launcher(
      korvel::DataDirSources::system(), stdout, stderr,
      [](const auto& data_dir) { return korvel::run_backend_headless(data_dir); });
}
