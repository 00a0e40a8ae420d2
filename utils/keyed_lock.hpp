#pragma once
// An asynchronous lock per text key, for work that must not run twice at
// once on one thing (a directory, a runtime version) while other keys go on.
// Waiting never blocks a thread; a waiter that is cancelled or dropped
// simply stops waiting.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "utils/channel_wait.hpp"
#include "utils/runtime.hpp"

namespace korvel {

class KeyedAsyncLock {
 public:
  // Holds the key until dropped.
  class Guard {
   public:
    Guard(KeyedAsyncLock* owner, std::string key, bool waited)
        : owner_(owner), key_(std::move(key)), waited_(waited) {}
    Guard(Guard&& other) noexcept
        : owner_(other.owner_), key_(std::move(other.key_)), waited_(other.waited_) {
      other.key_.reset();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (key_) owner_->release(*key_);
    }
    // Whether another holder had the key first: the work it guarded may be
    // done already.
    bool waited() const { return waited_; }

   private:
    KeyedAsyncLock* owner_;
    std::optional<std::string> key_;
    bool waited_;
  };

  Task<Guard> lock(std::string key) {
    bool waited = co_await acquire(key);
    co_return Guard(this, std::move(key), waited);
  }

  // The same without a guard, for holders that keep the key themselves:
  // true when it waited. Each `acquire` is paired with one `release`.
  Task<bool> acquire(std::string key) {
    bool waited = false;
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
      auto bell = std::make_shared<Doorbell>(executor);
      {
        std::lock_guard lock(mutex_);
        if (held_.insert(key).second) co_return waited;
        waiters_[key].push_back(bell);
      }
      // A ring that comes before the wait is kept, so no wake-up is lost.
      co_await bell->wait();
      waited = true;
    }
  }

  void release(const std::string& key) {
    std::vector<std::shared_ptr<Doorbell>> wake;
    {
      std::lock_guard lock(mutex_);
      held_.erase(key);
      auto it = waiters_.find(key);
      if (it != waiters_.end()) {
        wake.swap(it->second);
        waiters_.erase(it);
      }
    }
    for (auto& bell : wake) bell->ring();
  }

 private:
  std::mutex mutex_;
  std::set<std::string> held_;
  std::map<std::string, std::vector<std::shared_ptr<Doorbell>>> waiters_;
};

}  // namespace korvel
