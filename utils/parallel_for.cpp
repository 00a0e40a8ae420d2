/*
 * Spreads calls of one function over threads that draw their indexes from a shared atomic counter.
 */
#include "utils/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace korvel {

void parallel_for(size_t count, size_t threads, const std::function<void(size_t)>& fn) {
  if (threads <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  // Asked once: each answer is read from a system file.
  static const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min({threads, count, processors});
  std::atomic<size_t> next{0};
  auto work = [&] {
    // fetch_add gives each index to one thread; a value of count or more ends the loop.
    for (size_t i; (i = next.fetch_add(1)) < count;) fn(i);
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the caller is a worker too.
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

}  // namespace korvel
