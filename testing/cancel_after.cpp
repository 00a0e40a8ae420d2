#include "testing/cancel_after.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

namespace korvel::testing {

bool block_on_until(Task<void> task, std::chrono::milliseconds after) {
  using namespace asio::experimental::awaitable_operators;
  return block_on([&]() -> Task<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, after);
    auto r = co_await (std::move(task) || timer.async_wait(asio::use_awaitable));
    co_return r.index() == 0;
  }());
}

}  // namespace korvel::testing
