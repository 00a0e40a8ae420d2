/*
 * Holds the one waiting sign-in and emits `changed` once its fields agree.
 */
#include "frontend/entity/auth_session.hpp"

#include <string>

namespace korvel {

std::string_view prompt_url(const AuthPrompt& prompt) {
  return std::visit([](const auto& p) -> std::string_view { return p.url; }, prompt);
}

void AuthSession::set_prompt(AuthTarget target, AuthPrompt prompt) {
  if (target_ == target && prompt_ == prompt) return;
  // Copied out first: `prompt_url` returns a view into `prompt`, which is moved away before the
  // image is built.
  std::string url(prompt_url(prompt));
  target_ = std::move(target);
  prompt_ = std::move(prompt);
  qr_image_ = link_image_ ? link_image_(url) : nullptr;
  emit changed();
}

void AuthSession::clear() {
  target_.reset();
  prompt_.reset();
  qr_image_.reset();
  emit changed();
}

}  // namespace korvel
