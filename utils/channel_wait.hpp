#pragma once
// Waiting on channels from a coroutine. A receiver can be woken through a
// `Doorbell` shared by several channels, so one loop can wait on many
// sources without racing receives against each other.

#include <asio/experimental/concurrent_channel.hpp>
#include <memory>
#include <optional>
#include <utility>

#include "utils/channel.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Wakes one waiting coroutine; rings coalesce while nobody waits.
class Doorbell {
 public:
  explicit Doorbell(const asio::any_io_executor& ex) : bell_(ex, 1) {}
  void ring() { bell_.try_send(asio::error_code{}, 0); }
  Task<void> wait() { co_await bell_.async_receive(asio::use_awaitable); }

 private:
  asio::experimental::concurrent_channel<void(asio::error_code, int)> bell_;
};

// Waits for the next value; none once the channel is closed and drained.
// The wake-up bell lives only as long as the call, on the caller's
// executor, so the receiver may outlive the context it was awaited on.
template <class T>
Task<std::optional<T>> receive(Receiver<T>& rx) {
  auto bell = std::make_shared<Doorbell>(co_await asio::this_coro::executor);
  rx.set_notify([weak = std::weak_ptr<Doorbell>(bell)] {
    if (auto b = weak.lock()) b->ring();
  });
  for (;;) {
    auto p = rx.try_receive();
    if (p.status != Receiver<T>::Status::Empty) {
      rx.set_notify(nullptr);
      co_return std::move(p.value);
    }
    co_await bell->wait();
  }
}

}  // namespace korvel
