#pragma once
// Polling for what another thread brings about, bounded so that a fault
// fails the test instead of hanging it.

#include <chrono>
#include <thread>

namespace korvel::testing {

// Whether `condition` holds within about 30 s, checked every 5 ms.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace korvel::testing
