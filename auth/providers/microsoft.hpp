#pragma once
// Microsoft accounts: the OAuth device authorization grant, the refresh-token
// grant, the game-services exchange and the game profile.

#include "auth/flow.hpp"

namespace korvel {

inline constexpr std::chrono::seconds kDevicePollTimeout{300};
inline constexpr std::chrono::seconds kDefaultPollInterval{5};
inline constexpr std::chrono::seconds kSlowDownStep{5};

class MicrosoftAuth : public AuthProvider {
 public:
  explicit MicrosoftAuth(const AuthServices& services) : services_(services) {}

  Task<AuthResult> authenticate(const HttpClient& ctx, AuthPromptCallbackPtr prompt) override;
  Task<AuthResult> refresh(const HttpClient& ctx, std::string refresh_token) override;
  Task<AuthResult> fetch_user_info(const HttpClient& ctx, std::string access_token) override;
  std::optional<std::string> authlib_url() const override { return std::nullopt; }

 private:
  AuthServices services_;
};

// The one OAuth scope: "service::{site name}::MBI_SSL".
std::string microsoft_scope(const AuthServices& services);

// The verification address: `verification_uri` with "otc" = the user code
// appended to its query.
Result<std::string, std::string> build_verification_url(const std::string& verification_uri,
                                                        const std::string& user_code);

}  // namespace korvel
