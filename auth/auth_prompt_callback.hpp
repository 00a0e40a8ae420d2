#pragma once
// The callback through which a provider asks the user for help during a
// sign-in. The jobs that run a sign-in supply it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "auth/auth_prompt.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Shared between the job and the provider; implementations are thread-safe.
class AuthPromptCallback {
 public:
  virtual ~AuthPromptCallback() = default;
  virtual Task<void> show_prompt(AuthPrompt prompt) = 0;
  virtual Task<void> clear_prompt() = 0;
  virtual Task<std::string> offline_nickname() = 0;
};

using AuthPromptCallbackPtr = std::shared_ptr<AuthPromptCallback>;

// The callback both sign-in jobs use: keeps the last prompt and the nickname
// under a lock and tells its owner when the prompt is shown or cleared.
class StoredPromptCallback : public AuthPromptCallback {
 public:
  using OnShow = std::function<void(const AuthPrompt&)>;
  using OnClear = std::function<void()>;

  StoredPromptCallback(std::optional<std::string> nickname, OnShow on_show, OnClear on_clear)
      : nickname_(std::move(nickname)),
        on_show_(std::move(on_show)),
        on_clear_(std::move(on_clear)) {}

  Task<void> show_prompt(AuthPrompt prompt) override {
    {
      std::lock_guard lock(mutex_);
      prompt_ = prompt;
    }
    if (on_show_) on_show_(prompt);
    co_return;
  }
  Task<void> clear_prompt() override {
    {
      std::lock_guard lock(mutex_);
      prompt_.reset();
    }
    if (on_clear_) on_clear_();
    co_return;
  }
  // The nickname the job was given, or "Player".
  Task<std::string> offline_nickname() override {
    std::string nickname;
    {
      std::lock_guard lock(mutex_);
      nickname = nickname_.value_or("Player");
    }
    co_return nickname;
  }

  std::optional<AuthPrompt> current_prompt() const {
    std::lock_guard lock(mutex_);
    return prompt_;
  }
  // What `offline_nickname` answers from now on.
  void set_offline_nickname(std::string nickname) {
    std::lock_guard lock(mutex_);
    nickname_ = std::move(nickname);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> nickname_;
  std::optional<AuthPrompt> prompt_;
  OnShow on_show_;
  OnClear on_clear_;
};

}  // namespace korvel
