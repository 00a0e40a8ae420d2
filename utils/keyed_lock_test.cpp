#include "utils/keyed_lock.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <future>

namespace korvel {
namespace {

// Many holders on a multi-threaded pool: one key is never held twice at
// once, and every waiter is woken (no wake-up is lost between its check and
// its wait).
TEST(KeyedAsyncLockTest, OneHolderPerKeyOnAThreadPool) {
  KeyedAsyncLock locks;
  asio::thread_pool pool(4);
  std::atomic<int> inside[2] = {0, 0};
  std::atomic<int> overlap = 0, done = 0, waited = 0;
  constexpr int kTasks = 200;
  std::promise<void> all;
  for (int i = 0; i < kTasks; ++i) {
    asio::co_spawn(
        pool,
        [&, i]() -> Task<void> {
          const int key = i % 2;
          auto guard = co_await locks.lock(key ? "b" : "a");
          if (inside[key].fetch_add(1) != 0) ++overlap;
          waited += guard.waited();
          co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
          inside[key].fetch_sub(1);
        },
        [&](std::exception_ptr) {
          if (++done == kTasks) all.set_value();
        });
  }
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  pool.join();
  EXPECT_EQ(overlap.load(), 0);
  EXPECT_GT(waited.load(), 0);
}

TEST(KeyedAsyncLockTest, ACancelledWaiterLeavesTheKeyUsable) {
  using namespace asio::experimental::awaitable_operators;
  KeyedAsyncLock locks;
  block_on([&]() -> Task<void> {
    auto executor = co_await asio::this_coro::executor;
    std::optional<KeyedAsyncLock::Guard> held(co_await locks.lock("k"));
    asio::steady_timer timer(executor, std::chrono::milliseconds(20));
    // The waiter gives up when the timer fires first.
    auto r = co_await ([&]() -> Task<void> { (void)co_await locks.lock("k"); }() ||
                                    timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(r.index(), 1u);
    held.reset();
    auto again = co_await locks.lock("k");
    EXPECT_FALSE(again.waited());
  }());
}

}  // namespace
}  // namespace korvel
