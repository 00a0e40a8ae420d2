#pragma once
// Unbounded multi-producer, single-consumer channels. Sending never waits
// and never loses a value; the channel closes for the receiver when the last
// sender is gone (values already sent are still delivered first). This is
// the plain half, without the runtime: the UI sends and polls through it.
// Waiting for a value is in utils/channel_wait.hpp.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace korvel {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  size_t senders = 0;
  bool receiver_alive = true;

  // The notifier runs under its own lock, so once it is replaced no earlier
  // one is still running: whatever it refers to may then go away. It must
  // not call back into the channel (a doorbell only posts a wake-up).
  std::mutex notify_mutex;
  std::function<void()> notify;

  void call_notify() {
    std::lock_guard lock(notify_mutex);
    if (notify) notify();
  }
  void replace_notify(std::function<void()> n) {
    std::lock_guard lock(notify_mutex);
    notify = std::move(n);
  }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
    if (s_) {
      std::lock_guard lock(s_->mutex);
      ++s_->senders;
    }
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) {
    release();
    s_ = std::move(o.s_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) const {
    if (!s_) return false;
    {
      std::lock_guard lock(s_->mutex);
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(value));
    }
    s_->call_notify();
    return true;
  }

  explicit operator bool() const { return static_cast<bool>(s_); }

 private:
  void release() {
    if (!s_) return;
    bool closed;
    {
      std::lock_guard lock(s_->mutex);
      closed = --s_->senders == 0;
    }
    if (closed) s_->call_notify();
    s_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
 public:
  enum class Status { Value, Empty, Closed };
  struct Polled {
    Status status;
    std::optional<T> value;
  };

  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes the next value without waiting.
  Polled try_receive() {
    std::lock_guard lock(s_->mutex);
    if (!s_->queue.empty()) {
      Polled p{Status::Value, std::move(s_->queue.front())};
      s_->queue.pop_front();
      return p;
    }
    return Polled{s_->senders == 0 ? Status::Closed : Status::Empty, std::nullopt};
  }

  // Called (from the sending thread) after every send and when the channel
  // closes. Replaces any earlier notifier.
  void set_notify(std::function<void()> notify) {
    s_->replace_notify(std::move(notify));
    s_->call_notify();
  }

  // Stops accepting values; later sends report failure.
  void close() {
    if (!s_) return;
    s_->replace_notify(nullptr);
    std::lock_guard lock(s_->mutex);
    s_->receiver_alive = false;
    s_->queue.clear();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace korvel
