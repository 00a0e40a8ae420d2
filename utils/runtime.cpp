#include "utils/runtime.hpp"

#include <algorithm>
#include <thread>

namespace korvel {

asio::thread_pool& blocking_pool() {
  // Blocking work is mostly I/O bound: more threads than cores pays off.
  static asio::thread_pool pool(std::max(8u, std::thread::hardware_concurrency() * 2));
  return pool;
}

}  // namespace korvel
