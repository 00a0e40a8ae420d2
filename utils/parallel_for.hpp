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

}  // namespace korvel
