#include "utils/heap_release.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace korvel {
namespace {

// Resident bytes of this process, from /proc/self/statm.
size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  size_t total = 0, resident = 0;
  in >> total >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Leaves 64 MB of freed, touched blocks in a worker thread's arena, each
// fenced in by a small block that stays allocated, so no threshold or
// coalescing gives them back; first frees one large block, which is what
// makes glibc stop trimming arenas on its own.
std::vector<void*> strand_freed_blocks_on_a_thread() {
  std::free(std::malloc(16 << 20));
  std::vector<void*> fences;
  std::thread([&] {
    std::vector<void*> blocks;
    for (int i = 0; i < 2048; ++i) {
      auto* block = static_cast<char*>(std::malloc(32 << 10));
      for (size_t at = 0; at < (32 << 10); at += 4096) block[at] = 1;
      blocks.push_back(block);
      fences.push_back(std::malloc(64));
    }
    for (void* b : blocks) std::free(b);
  }).join();
  return fences;
}

TEST(ReleaseFreeHeap, GivesAWorkerArenasFreedBlocksBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
  GTEST_SKIP() << "only glibc's allocator keeps freed blocks this way";
#endif
  auto fences = strand_freed_blocks_on_a_thread();
  const size_t stranded = resident_bytes();
  release_free_heap();
  const size_t released = resident_bytes();
  for (void* f : fences) std::free(f);
  // Of the 64 MB, at least half must have gone back.
  EXPECT_LT(released + (32 << 20), stranded)
      << "resident before " << stranded << ", after " << released;
}

TEST(ReleaseFreeHeap, SoonRunsOffTheCallerAndReportsEveryCallEvenWhenFolded) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
  constexpr bool kMeasures = false;
#else
  constexpr bool kMeasures = true;
#endif
  auto fences = strand_freed_blocks_on_a_thread();
  const size_t stranded = resident_bytes();
  // Calls from several threads at once; those made while a release waits
  // are folded into it, and each still hears of the release that covers it.
  constexpr int kCalls = 1 + 4 * 6;
  std::atomic<int> done{0};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> ran_on_caller{false};
  release_free_heap_soon([&] {
    if (std::this_thread::get_id() == caller) ran_on_caller = true;
    ++done;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < (kCalls - 1) / 4; ++i) release_free_heap_soon([&] { ++done; });
    });
  }
  for (auto& t : threads) t.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done < kCalls && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(done.load(), kCalls);
  EXPECT_FALSE(ran_on_caller);
  if (kMeasures) {
    EXPECT_LT(resident_bytes() + (32 << 20), stranded);
  }
  for (void* f : fences) std::free(f);
}

}  // namespace
}  // namespace korvel
