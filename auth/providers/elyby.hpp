#pragma once
// Ely.by accounts: the OAuth authorization-code grant through the browser
// and a short-lived callback server on 127.0.0.1.

#include "auth/flow.hpp"

namespace korvel {

class ElyByAuth : public AuthProvider {
 public:
  ElyByAuth(ElyByAuthProvider config, const AuthServices& services)
      : config_(std::move(config)), services_(services) {}

  Task<AuthResult> authenticate(const HttpClient& ctx, AuthPromptCallbackPtr prompt) override;
  Task<AuthResult> refresh(const HttpClient& ctx, std::string refresh_token) override;
  Task<AuthResult> fetch_user_info(const HttpClient& ctx, std::string access_token) override;
  std::optional<std::string> authlib_url() const override {
    return services_.elyby_authlib_url.as_str();
  }

 private:
  ElyByAuthProvider config_;
  AuthServices services_;
};

std::string elyby_redirect_uri(uint16_t port);
std::string elyby_authorize_url(const AuthServices& services, const ElyByAuthProvider& config,
                                const std::string& redirect_uri, const std::string& state);
// 32 random bytes as 64 lower-case hexadecimal digits.
std::string random_state();

}  // namespace korvel
