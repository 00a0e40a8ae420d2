// Serves the test world on 127.0.0.1 until SIGINT or SIGTERM, so that a
// launcher can be played against it by hand. It takes the port of its last
// start again when that is free.

#include <signal.h>

#include <cstdio>
#include <exception>

#include "testing/world/world_port.hpp"

int main() {
  // Blocked before the server's threads start, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  using namespace korvel::testing;
  try {
    auto port_file = world_port_file(korvel::platform::process_env());
    auto world = start_world_on(port_file ? read_world_port(*port_file) : std::nullopt);
    if (port_file && !write_world_port(*port_file, world->server().port())) {
      std::fprintf(stderr, "Could not remember the port in %s\n", port_file->c_str());
    }
    std::printf("Test world at %s\nBackend manifest: %s\nStart the launcher against it:\n  %s\n",
                world->base_url().c_str(), world->manifest_url().c_str(),
                launcher_command_for(world->base_url()).c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
