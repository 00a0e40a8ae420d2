#pragma once
// Short blocking work over many items (status calls, small reads, parses)
// spread over threads of its own, so that it never waits behind other work
// on the blocking pool.

#include <cstddef>
#include <functional>

namespace korvel {

// Runs fn(0) .. fn(count - 1) on up to `threads` threads (at most one per
// processor) started for this call, the caller's among them, and returns
// when all are done. Items are taken in order as threads become free.
void parallel_for(size_t count, size_t threads, const std::function<void(size_t)>& fn);

// Threads for `count` items of a few microseconds each (a status call, a
// task made from a path): one per 256 items, which pays for starting it, at
// most 8.
constexpr size_t small_item_threads(size_t count) {
  constexpr size_t kItemsPerThread = 256;
  constexpr size_t kMaxThreads = 8;
  return count / kItemsPerThread < kMaxThreads ? count / kItemsPerThread : kMaxThreads;
}

}  // namespace korvel
