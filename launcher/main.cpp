#include <cstdio>
#include <exception>

#include "launcher/startup.hpp"
#include "utils/fatal.hpp"

int main() {
  std::set_terminate([] { korvel::fatal_error("fatal error: unhandled exception"); });
  return korvel::run_launcher(korvel::DataDirSources::system(), stdout, stderr);
}
