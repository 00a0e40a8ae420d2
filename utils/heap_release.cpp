#include "utils/heap_release.hpp"

#include <asio/post.hpp>
#include <mutex>
#include <utility>
#include <vector>

#include "utils/runtime.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvel {

void release_free_heap() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

namespace {

struct PendingRelease {
  std::mutex lock;
  bool posted = false;
  std::vector<std::function<void()>> waiting;
};

PendingRelease& pending_release() {
  // Never destroyed: a posted release may run during static destruction.
  static auto* pending = new PendingRelease;
  return *pending;
}

}  // namespace

void release_free_heap_soon(std::function<void()> done) {
  auto& pending = pending_release();
  {
    std::lock_guard guard(pending.lock);
    if (done) pending.waiting.push_back(std::move(done));
    if (pending.posted) return;
    pending.posted = true;
  }
  asio::post(blocking_pool(), [&pending] {
    std::vector<std::function<void()>> waiting;
    {
      // Taken before the release, so that a burst ending while it runs
      // posts another one.
      std::lock_guard guard(pending.lock);
      pending.posted = false;
      waiting.swap(pending.waiting);
    }
    release_free_heap();
    for (auto& f : waiting) f();
  });
}

}  // namespace korvel
