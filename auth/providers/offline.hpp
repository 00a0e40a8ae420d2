#pragma once
// Offline nicknames: no service, no failure. The nickname is the access
// token and the player UUID is derived from it.

#include "auth/flow.hpp"

namespace korvel {

// The version-3 UUID of the nickname's bytes in the DNS namespace, exactly
// as entered (nothing trimmed, case kept).
Uuid offline_player_uuid(std::string_view nickname);

// The fixed identifier of the offline provider.
Uuid offline_provider_id();

class OfflineAuth : public AuthProvider {
 public:
  Task<AuthResult> authenticate(const HttpClient& ctx, AuthPromptCallbackPtr prompt) override;
  Task<AuthResult> refresh(const HttpClient& ctx, std::string refresh_token) override;
  Task<AuthResult> fetch_user_info(const HttpClient& ctx, std::string access_token) override;
  std::optional<std::string> authlib_url() const override { return std::nullopt; }
};

struct OfflineAccount {
  Uuid provider_id;
  AuthProviderConfig config;
  std::string access_token;
  std::optional<std::string> refresh_token;
  UserInfo user_info;
};

// The record for adding an offline account directly (nickname already trimmed).
OfflineAccount create_offline_account(std::string nickname);

}  // namespace korvel
