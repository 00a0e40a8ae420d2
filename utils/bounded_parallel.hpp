#pragma once
// Runs a number of operations concurrently with a cap on how many are in
// flight, and hands their results to the caller one at a time in the order
// they finish: asynchronous operations started from the caller's executor
// (`run_bounded`), or blocking work on a fixed number of blocking-pool jobs
// (`PoolWorkers`).

#include <algorithm>
#include <asio/detached.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "utils/runtime.hpp"

namespace korvel {

namespace detail {

template <class R>
struct BoundedState {
  BoundedState(const asio::any_io_executor& ex, size_t capacity, size_t count)
      : done(ex, capacity), results(count) {}
  asio::experimental::concurrent_channel<void(asio::error_code, size_t)> done;
  std::vector<std::optional<R>> results;
};

template <class R>
Task<void> bounded_one(std::shared_ptr<BoundedState<R>> state, size_t index, Task<R> op) {
  try {
    state->results[index].emplace(co_await std::move(op));
  } catch (...) {
    // Operations report failures as values; anything thrown is a bug.
    std::terminate();
  }
  state->done.try_send(asio::error_code{}, index);
}

using ItemChannel = asio::experimental::concurrent_channel<void(asio::error_code, size_t)>;

// Shared by the caller and the workers. The channel is the caller's: it
// belongs to the caller's execution context and must die before it, so a
// worker reaches it only under the lock, and not at all once it is gone.
template <class R>
struct PoolWorkersState {
  explicit PoolWorkersState(size_t count) : results(count) {}
  std::vector<std::optional<R>> results;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  ItemChannel* done = nullptr;

  void finished(size_t i) {
    std::lock_guard guard(lock);
    if (done != nullptr) done->try_send(asio::error_code{}, i);
  }
};

}  // namespace detail

// Starts `make(i)` (a Task<R>) for i = 0, 1, ... count-1 in order, keeping at
// most `limit` in flight, and calls `on_result(i, R&&)` in finishing order.
// When `on_result` returns false nothing more is started and the call
// returns at once; operations still in flight run to their end and their
// results are dropped.
template <class R, class Make, class OnResult>
Task<void> run_bounded(size_t count, size_t limit, Make make, OnResult on_result) {
  if (count == 0) co_return;
  limit = std::clamp<size_t>(limit, 1, count);
  auto ex = co_await asio::this_coro::executor;
  auto state = std::make_shared<detail::BoundedState<R>>(ex, limit, count);
  size_t next = 0;
  size_t running = 0;
  auto refill = [&] {
    while (running < limit && next < count) {
      size_t i = next++;
      ++running;
      asio::co_spawn(ex, detail::bounded_one<R>(state, i, make(i)), asio::detached);
    }
  };
  refill();
  while (running > 0) {
    size_t i = co_await state->done.async_receive(asio::use_awaitable);
    --running;
    R result = std::move(*state->results[i]);
    state->results[i].reset();
    if (!on_result(i, std::move(result))) co_return;
    refill();
  }
}

// Runs `work(i, local)` (returning R) for i = 0, 1, ... count-1 on `limit`
// jobs of the blocking pool, each taking the next index as soon as it is
// done with one; `next()` hands the results to the caller in finishing
// order. Unlike `run_bounded`, no item waits for the caller to start it: on
// a busy machine every wake-up of the caller between items is a gap on all
// the workers. Each job has its own `Local`, default-constructed and kept
// from item to item (a buffer that is reused), and its own copy of `work`.
// The jobs outlive this object when it is dropped first, so `work` must own
// or share what it reads; dropping it stops them taking further items, and
// the results of those in progress are lost. `work` must not throw.
template <class R, class Local = std::monostate>
class PoolWorkers {
 public:
  struct Item {
    size_t index;
    R result;
  };

  template <class Work>
  PoolWorkers(const asio::any_io_executor& ex, size_t count, size_t limit, const Work& work)
      : state_(std::make_shared<detail::PoolWorkersState<R>>(count)),
        done_(std::make_unique<detail::ItemChannel>(ex, count)),
        count_(count) {
    state_->done = done_.get();
    if (count == 0) return;
    limit = std::clamp<size_t>(limit, 1, count);
    for (size_t w = 0; w < limit; ++w) {
      asio::post(blocking_pool(), [state = state_, count, work]() mutable {
        try {
          Local local;
          while (!state->stop.load(std::memory_order_relaxed)) {
            size_t i = state->next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            state->results[i].emplace(work(i, local));
            state->finished(i);
          }
        } catch (...) {
          std::terminate();
        }
      });
    }
  }
  ~PoolWorkers() {
    if (!state_) return;
    state_->stop.store(true, std::memory_order_relaxed);
    std::lock_guard guard(state_->lock);
    state_->done = nullptr;
  }
  PoolWorkers(PoolWorkers&&) noexcept = default;
  PoolWorkers& operator=(PoolWorkers&&) = delete;

  // The next finished item; none once every item was handed out.
  Task<std::optional<Item>> next() {
    std::optional<Item> item;
    if (received_ < count_) {
      size_t i = co_await done_->async_receive(asio::use_awaitable);
      ++received_;
      item.emplace(Item{i, std::move(*state_->results[i])});
      state_->results[i].reset();
    }
    co_return item;
  }

 private:
  std::shared_ptr<detail::PoolWorkersState<R>> state_;
  std::unique_ptr<detail::ItemChannel> done_;
  size_t count_;
  size_t received_ = 0;
};

}  // namespace korvel
