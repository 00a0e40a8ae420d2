#pragma once
// Test support for the sign-in tests (included by tests only): a fake clock,
// a recording prompt callback, a scripted provider and services pointed at a
// loopback server (`HttpTestServer`).

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/post.hpp>

#include "auth/flow.hpp"
#include "testing/cancel_after.hpp"
#include "utils/url.hpp"

namespace korvel::testing {

// Virtual time: sleeping records the pause and moves the clock on at once.
class FakeClock : public AuthClock {
 public:
  std::chrono::system_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  Task<void> sleep(std::chrono::milliseconds d) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(d);
      now_ += d;
    }
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1'700'000'000)};
  std::vector<std::chrono::milliseconds> sleeps_;
};

// Records what providers ask of the user.
class RecordingPrompt : public StoredPromptCallback {
 public:
  explicit RecordingPrompt(std::optional<std::string> nickname = std::nullopt)
      : StoredPromptCallback(
            std::move(nickname),
            [this](const AuthPrompt& p) {
              std::lock_guard lock(mutex_);
              shown_.push_back(p);
            },
            [this] {
              std::lock_guard lock(mutex_);
              ++cleared_;
            }) {}
  std::vector<AuthPrompt> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int cleared() const {
    std::lock_guard lock(mutex_);
    return cleared_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<AuthPrompt> shown_;
  int cleared_ = 0;
};

// Answers each operation from a script and records the calls; by default
// a fresh sign-in gives the tokens "fresh" and the player Steve.
class ScriptedProvider : public AuthProvider {
 public:
  std::function<AuthResult()> on_authenticate = [] {
    return AuthResult(auth_state::Tokens{"fresh", std::nullopt});
  };
  std::function<AuthResult(const std::string&)> on_refresh = [](const std::string&) {
    return AuthResult(auth_state::Start{});
  };
  std::function<AuthResult(const std::string&)> on_fetch = [](const std::string&) {
    return AuthResult(
        auth_state::Success{UserInfo{*Uuid::parse("e9df5bd128bb31c68eb04ad41f47d874"), "Steve"}});
  };
  std::vector<std::string>* calls;

  explicit ScriptedProvider(std::vector<std::string>* c) : calls(c) {}

  Task<AuthResult> authenticate(const HttpClient&, AuthPromptCallbackPtr) override {
    calls->push_back("authenticate");
    co_return on_authenticate();
  }
  Task<AuthResult> refresh(const HttpClient&, std::string token) override {
    calls->push_back("refresh " + token);
    co_return on_refresh(token);
  }
  Task<AuthResult> fetch_user_info(const HttpClient&, std::string token) override {
    calls->push_back("fetch " + token);
    co_return on_fetch(token);
  }
  std::optional<std::string> authlib_url() const override { return std::nullopt; }
};

// Services with every address on `base` (a loopback test server), no
// browser, and the given clock.
inline AuthServices fake_services(const std::string& base, std::shared_ptr<AuthClock> clock) {
  auto root = Url::parse(base);
  if (!root) throw std::invalid_argument("not a URL: " + base);
  AuthServices s = AuthServices::served_below(*root);
  s.microsoft_client_id = "0123456789abcdef";
  s.clock = std::move(clock);
  s.open_url = [](const Url&) { return false; };
  return s;
}

// Runs `task` as a sign-in job runs it until it ends or `run.cancel()` (from
// any thread) cancels it; none when it was cancelled.
template <class T>
std::optional<T> run_cancellable(CancellableRun& run, Task<T> task) {
  std::optional<T> out;
  // A cancelled task may still end with a value (its cancellation error): that is dropped.
  if (!run.run(store_in(std::move(task), out))) return std::nullopt;
  return out;
}

}  // namespace korvel::testing
