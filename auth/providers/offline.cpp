/*
 * Treats the nickname as the access token: authenticate asks the prompt for it, fetch_user_info
 * derives the account from it, and no request is sent through the HttpClient.
 */
#include "auth/providers/offline.hpp"

namespace korvel {

Uuid offline_player_uuid(std::string_view nickname) {
  return Uuid::new_v3(Uuid::kNamespaceDns, nickname);
}

Uuid offline_provider_id() {
  return Uuid::new_v3(Uuid::kNamespaceUrl, "korvel-launcher:offline-provider");
}

Task<AuthResult> OfflineAuth::authenticate(const HttpClient&, AuthPromptCallbackPtr prompt) {
  std::string nickname = co_await prompt->offline_nickname();
  co_return auth_state::Tokens{std::move(nickname), std::nullopt};
}

Task<AuthResult> OfflineAuth::refresh(const HttpClient&, std::string) {
  co_return auth_state::Start{};
}

Task<AuthResult> OfflineAuth::fetch_user_info(const HttpClient&, std::string access_token) {
  // Must come before the next line, which moves the string away.
  Uuid uuid = offline_player_uuid(access_token);
  co_return auth_state::Success{UserInfo{uuid, std::move(access_token)}};
}

OfflineAccount create_offline_account(std::string nickname) {
  // Copies the nickname, because the return below moves it into the access token.
  UserInfo info{offline_player_uuid(nickname), nickname};
  return OfflineAccount{offline_provider_id(), AuthProviderConfig::offline(), std::move(nickname),
                        std::nullopt, std::move(info)};
}

}  // namespace korvel
