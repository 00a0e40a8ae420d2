/*
 * Checks the channel's promises with real threads and coroutines: values queued before closing all
 * arrive in each sender's order, an open empty channel differs from a closed one, and sends fail
 * once the receiver is gone. The last test covers a receiver already suspended when the value
 * comes.
 */
#include "utils/channel_wait.hpp"

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace korvel {
namespace {

TEST(ChannelTest, DeliversEverythingSentBeforeClosing) {
  auto [tx, rx] = make_channel<int>();
  constexpr int kThreads = 4, kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([tx = tx, t] {
      // The value encodes its sender: item 5 of thread 2 is 2 * 2000 + 5 = 4005, and 4005 / 2000
      // gives 2 back.
      for (int i = 0; i < kPerThread; ++i) tx.send(t * kPerThread + i);
    });
  }
  tx = Sender<int>();  // only the threads' copies keep it open
  std::vector<int> last(kThreads, -1);
  int count = 0;
  block_on([&]() -> Task<void> {
    while (auto v = co_await receive(rx)) {
      int t = *v / kPerThread;
      EXPECT_GT(*v, last[t]);  // each sender's order is kept
      last[t] = *v;
      ++count;
    }
  }());
  for (auto& th : threads) th.join();
  EXPECT_EQ(count, kThreads * kPerThread);
}

TEST(ChannelTest, TryReceiveReportsEmptyThenClosed) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_EQ(rx.try_receive().status, Receiver<std::string>::Status::Empty);
  tx.send("a");
  { auto dropped = std::move(tx); }
  // The channel has already closed here, but queued values come before the Closed status.
  auto p = rx.try_receive();
  ASSERT_EQ(p.status, Receiver<std::string>::Status::Value);
  EXPECT_EQ(*p.value, "a");
  EXPECT_EQ(rx.try_receive().status, Receiver<std::string>::Status::Closed);
}

TEST(ChannelTest, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

TEST(ChannelTest, WaitingReceiverWakesOnSendFromAnotherThread) {
  auto [tx, rx] = make_channel<int>();
  asio::io_context io;
  std::optional<std::optional<int>> v;
  // The outer optional tells whether the coroutine finished, the inner one whether it got a value.
  asio::co_spawn(io, store_in(receive(rx), v), asio::detached);
  // Run until the receiver has nothing left to do but wait.
  io.poll();
  ASSERT_FALSE(v.has_value());
  std::thread later([tx = std::move(tx)] { tx.send(7); });
  io.restart();
  // The suspended coroutine counts as outstanding work, so this blocks until the send wakes it.
  io.run();
  later.join();
  ASSERT_TRUE(v.has_value());
  ASSERT_TRUE(v->has_value());
  EXPECT_EQ(**v, 7);
}

}  // namespace
}  // namespace korvel
