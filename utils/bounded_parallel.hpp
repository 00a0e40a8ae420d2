#pragma once
// Runs a number of asynchronous operations concurrently on the caller's
// executor with a cap on how many are in flight, and hands their results to
// the caller one at a time in the order they finish.

#include <algorithm>
#include <asio/detached.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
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

}  // namespace korvel
