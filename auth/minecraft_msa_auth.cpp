/*
 * Trades a Microsoft access token for a game token in three requests. The first gives an Xbox user
 * token and a user hash, the second turns the user token into an XSTS token for the game, and the
 * third sends the hash and the XSTS token to the game's login. `exchange_microsoft_token` runs
 * them in that order, since each needs an earlier answer, and returns the first error it meets.
 * The record tables tie the JSON names of the answers to the struct fields.
 */
#include "auth/minecraft_msa_auth.hpp"

#include <limits>

#include "auth/provider_http.hpp"
#include "utils/json.hpp"

namespace korvel {
namespace {

// The body of a 401 from the XSTS request. Only `xerr` is used, but all four members are required,
// so a body without one of them does not decode.
struct XboxLiveAuthenticationResponseError {
  std::string identity;
  int64_t xerr = 0;
  std::string message;
  std::string redirect;
};

}  // namespace
}  // namespace korvel

// These specialisations cannot stand inside the unnamed namespace, so it is closed above. They
// have to come before the functions below, which decode with them.
template <>
struct korvel::json::Record<korvel::XboxLiveAuthenticationResponse> {
  static constexpr std::string_view name = "XboxLiveAuthenticationResponse";
  static constexpr auto fields =
      std::tuple{json::required("Token", &XboxLiveAuthenticationResponse::token),
                 json::required("DisplayClaims", &XboxLiveAuthenticationResponse::display_claims)};
};
template <>
struct korvel::json::Record<korvel::XboxLiveAuthenticationResponseError> {
  static constexpr std::string_view name = "XboxLiveAuthenticationResponseError";
  static constexpr auto fields =
      std::tuple{json::required("Identity", &XboxLiveAuthenticationResponseError::identity),
                 json::required("XErr", &XboxLiveAuthenticationResponseError::xerr),
                 json::required("Message", &XboxLiveAuthenticationResponseError::message),
                 json::required("Redirect", &XboxLiveAuthenticationResponseError::redirect)};
};
template <>
struct korvel::json::Enum<korvel::MinecraftTokenType> {
  static constexpr std::string_view name = "MinecraftTokenType";
  // `Bearer` is the only listed value; a further token type needs an entry here as well as in the
  // enum.
  static constexpr std::array<std::pair<std::string_view, MinecraftTokenType>, 1> values{
      {{"Bearer", MinecraftTokenType::Bearer}}};
  static constexpr bool map_form = false;
};
template <>
struct korvel::json::Record<korvel::MinecraftAuthenticationResponse> {
  static constexpr std::string_view name = "MinecraftAuthenticationResponse";
  static constexpr auto fields =
      std::tuple{json::required("username", &MinecraftAuthenticationResponse::username),
                 json::required("access_token", &MinecraftAuthenticationResponse::access_token),
                 json::required("token_type", &MinecraftAuthenticationResponse::token_type),
                 json::required("expires_in", &MinecraftAuthenticationResponse::expires_in)};
};

namespace korvel {

Task<Result<XboxUserToken, XboxAuthError>> authenticate_xbox_user(const HttpClient& client,
                                                                  const AuthServices& services,
                                                                  std::string access_token) {
  JsonValue props = JsonValue::object();
  props["AuthMethod"] = "RPS";
  props["SiteName"] = services.xbox_site_name;
  props["RpsTicket"] = std::move(access_token);
  JsonValue body = JsonValue::object();
  body["Properties"] = std::move(props);
  body["RelyingParty"] = services.xbox_relying_party;
  body["TokenType"] = "JWT";
  auto response =
      co_await client.send(HttpRequest::post_json(services.xbox_user_auth_url, json_write(body)));
  if (!response) co_return Err(XboxAuthError(std::move(response.error())));
  // Looked at before decoding, so that a status error is reported as such and not as a malformed
  // answer.
  auto status = server_error_status(*response);
  if (status) co_return Err(XboxAuthError(std::move(*status)));
  auto decoded = decode_record<XboxLiveAuthenticationResponse>(*response);
  if (!decoded) co_return Err(XboxAuthError(std::move(decoded.error())));
  auto xui = decoded->display_claims.find("xui");
  // The hash sits in the first entry of a list: `{"xui":[{"uhs":"123"}]}` gives `123`. The test
  // for an empty list must come before `front()`, which is undefined on one.
  if (xui == decoded->display_claims.end() || xui->second.empty()) {
    co_return Err(XboxAuthError(XboxAuthError::MissingClaims{}));
  }
  auto uhs = xui->second.front().find("uhs");
  if (uhs == xui->second.front().end())
    co_return Err(XboxAuthError(XboxAuthError::MissingClaims{}));
  // Moving the token out leaves `uhs` valid, because it points into the claims and not into the
  // token.
  co_return XboxUserToken{std::move(decoded->token), uhs->second};
}

Task<Result<XboxLiveAuthenticationResponse, XboxAuthError>> authorize_xsts(
    const HttpClient& client, const AuthServices& services, std::string user_token) {
  JsonValue props = JsonValue::object();
  props["SandboxId"] = "RETAIL";
  props["UserTokens"] = JsonValue::array({std::move(user_token)});
  JsonValue body = JsonValue::object();
  body["Properties"] = std::move(props);
  // The user token was requested for Xbox Live; this one is requested for the game's services,
  // hence the other relying party.
  body["RelyingParty"] = services.game_relying_party;
  body["TokenType"] = "JWT";
  auto response =
      co_await client.send(HttpRequest::post_json(services.xsts_authorize_url, json_write(body)));
  if (!response) co_return Err(XboxAuthError(std::move(response.error())));
  // Handled before the general status check, because the body of a 401 tells why the account was
  // turned down and a bare status error would lose that.
  if (response->status == 401) {
    auto xerr = json_read<XboxLiveAuthenticationResponseError>(response->body);
    if (!xerr) co_return Err(XboxAuthError(XboxAuthError::MissingClaims{}));
    // Two codes get an error of their own, which the user can act on. Any other code ends as
    // MissingClaims, like a body that cannot be decoded.
    if (xerr->xerr == kXErrNoXbox) co_return Err(XboxAuthError(XboxAuthError::NoXbox{}));
    if (xerr->xerr == kXErrAddToFamily) co_return Err(XboxAuthError(XboxAuthError::AddToFamily{}));
    co_return Err(XboxAuthError(XboxAuthError::MissingClaims{}));
  }
  auto status = server_error_status(*response);
  if (status) co_return Err(XboxAuthError(std::move(*status)));
  auto decoded = decode_record<XboxLiveAuthenticationResponse>(*response);
  if (!decoded) co_return Err(XboxAuthError(std::move(decoded.error())));
  co_return std::move(*decoded);
}

Task<Result<MinecraftAuthenticationResponse, XboxAuthError>> exchange_microsoft_token(
    const HttpClient& client, const AuthServices& services, std::string access_token) {
  // The Microsoft token is needed for this request only, so it is moved in.
  auto user = co_await authenticate_xbox_user(client, services, std::move(access_token));
  if (!user) co_return Err(std::move(user.error()));
  auto xsts = co_await authorize_xsts(client, services, user->token);
  if (!xsts) co_return Err(std::move(xsts.error()));
  JsonValue body = JsonValue::object();
  // Combines the hash from the first answer with the token from the second: hash `123` and token
  // `abc` give `XBL3.0 x=123;abc`.
  body["identityToken"] = fmt::format("XBL3.0 x={};{}", user->user_hash, xsts->token);
  auto response =
      co_await client.send(HttpRequest::post_json(services.game_login_url, json_write(body)));
  if (!response) co_return Err(XboxAuthError(std::move(response.error())));
  auto status = server_error_status(*response);
  if (status) co_return Err(XboxAuthError(std::move(*status)));
  auto decoded = decode_record<MinecraftAuthenticationResponse>(*response);
  if (!decoded) co_return Err(XboxAuthError(std::move(decoded.error())));
  co_return std::move(*decoded);
}

}  // namespace korvel
