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
  // The base address unchanged; none when it breaks the https rule below, so
  // the game is never pointed at a server that would see the token in clear.
  std::optional<std::string> authlib_url() const override;

 private:
  TGAuthProvider config_;
  AuthServices services_;
};

// The server address must be https; plain http only on a loopback host
// (localhost, 127.0.0.0/8, [::1]).
std::optional<HttpError> check_auth_server_url(const std::string& base_url);

}  // namespace korvel
