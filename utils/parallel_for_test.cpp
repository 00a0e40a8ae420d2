/*
 * Checks that parallel_for runs each index exactly once, and collects thread ids to bound how many
 * threads took part.
 */
#include "utils/parallel_for.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace korvel {
namespace {

TEST(ParallelForTest, RunsEveryItemOnceBeforeReturning) {
  struct Case {
    size_t count;
    size_t threads;
  };
  // Zero threads must still run the items: {5, 0} takes the plain loop on the caller.
  for (auto c : {Case{0, 0}, Case{0, 4}, Case{1, 8}, Case{5, 0}, Case{1000, 1}, Case{1000, 8}}) {
    SCOPED_TRACE(::testing::Message() << c.count << " items on " << c.threads << " threads");
    std::vector<std::atomic<int>> runs(c.count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    parallel_for(c.count, c.threads, [&](size_t i) {
      runs[i].fetch_add(1);
      // The counters are atomic, but concurrent inserts into the set would be a data race.
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << "item " << i;
    // The caller works too; never more threads than asked for (or one).
    EXPECT_LE(threads.size(), std::max<size_t>(c.threads, 1));
    // Without items no id is recorded, so the set would be empty.
    if (c.count > 0 && c.threads <= 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

}  // namespace
}  // namespace korvel
