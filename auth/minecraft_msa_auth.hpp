/*
 * Declares the chain as separate coroutines that take string tokens and report failures through
 * one shared error type, XboxAuthError, so a caller can pass on an error from any step unchanged.
 */
#pragma once
// Turns a Microsoft account access token into a game access token: Xbox Live
// user authentication, XSTS authorisation, then the game-services login.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "auth/auth_errors.hpp"
#include "auth/flow.hpp"
#include "utils/http.hpp"

namespace korvel {

struct XboxLiveAuthenticationResponse {
  std::string token;
  // Maps a claim name to a list of string maps, so reading one value takes a name, a list position
  // and a key; the list may be empty.
  std::map<std::string, std::vector<std::map<std::string, std::string>>> display_claims;
};

enum class MinecraftTokenType { Bearer };

struct MinecraftAuthenticationResponse {
  std::string username;
  std::string access_token;
  MinecraftTokenType token_type = MinecraftTokenType::Bearer;
  uint32_t expires_in = 0;
};

// Both codes are above 2147483647, the largest signed 32-bit value, so they need the 64-bit type.
inline constexpr int64_t kXErrNoXbox = 2148916233;
inline constexpr int64_t kXErrAddToFamily = 2148916238;

// Carries two strings out of the first step; authorize_xsts takes just one string, so a caller has
// to keep user_hash itself if it needs it later.
struct XboxUserToken {
  std::string token;
  std::string user_hash;
};

Task<Result<XboxUserToken, XboxAuthError>> authenticate_xbox_user(const HttpClient& client,
                                                                  const AuthServices& services,
                                                                  std::string access_token);

Task<Result<XboxLiveAuthenticationResponse, XboxAuthError>> authorize_xsts(
    const HttpClient& client, const AuthServices& services, std::string user_token);

Task<Result<MinecraftAuthenticationResponse, XboxAuthError>> exchange_microsoft_token(
    const HttpClient& client, const AuthServices& services, std::string access_token);

}  // namespace korvel
