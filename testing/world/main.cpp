// Serves the test world on 127.0.0.1 until SIGINT or SIGTERM, so that its
// backend can be added to a launcher by hand.

#include <signal.h>

#include <cstdio>
#include <exception>

#include "testing/world/test_world.hpp"

int main() {
  // Blocked before the server's threads start, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    korvel::testing::TestWorld world;
    std::printf("Test world at %s\nBackend manifest: %s\n", world.base_url().c_str(),
                world.manifest_url().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
