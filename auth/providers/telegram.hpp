#pragma once
// Sign-in through a Telegram bot run by an authentication server: a deep
// link with a one-time code, then polling until the login completes.

#include "auth/flow.hpp"

namespace korvel {

class TelegramAuth : public AuthProvider {
 public:
  TelegramAuth(TGAuthProvider config, const AuthServices& services)
      : config_(std::move(config)), services_(services) {}

  Task<AuthResult> authenticate(const HttpClient& ctx, AuthPromptCallbackPtr prompt) override;
  Task<AuthResult> refresh(const HttpClient& ctx, std::string refresh_token) override;
  Task<AuthResult> fetch_user_info(const HttpClient& ctx, std::string access_token) override;
  std::optional<std::string> authlib_url() const override { return config_.auth_base_url; }

 private:
  TGAuthProvider config_;
  AuthServices services_;
};

// The server address must be https; plain http only on a loopback host.
std::optional<HttpError> check_auth_server_url(const std::string& base_url);

}  // namespace korvel
