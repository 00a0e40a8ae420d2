#pragma once
// Handing the allocator's free memory back to the system after a burst of
// work on many threads. glibc keeps freed blocks in the arena of the thread
// that freed them, and once any large block has been freed it raises its
// thresholds so that arenas are no longer trimmed: after a scan on 15
// workers tens of MB stay resident that no one uses.

#include <functional>

namespace korvel {

// Gives the free pages of every arena back to the system, on this thread.
// Costs a few ms with many arenas; a no-op where the allocator has no such
// call.
void release_free_heap();

// Runs `release_free_heap` on the blocking pool, off the caller's path; a
// call while one is waiting to run is folded into it. `done`, if given,
// runs after the release that covers this call.
void release_free_heap_soon(std::function<void()> done = {});

}  // namespace korvel
