#include "auth/minecraft_msa_auth.hpp"

#include <limits>

#include "auth/provider_http.hpp"

namespace korvel {
namespace {

using auth_json::Json;

Result<XboxLiveAuthenticationResponse, JsonError> read_xbox_response(const Json& o) {
  auto token = auth_json::string_member(o, "Token");
  if (!token) return Err(token.error());
  auto claims = auth_json::member(o, "DisplayClaims");
  if (!claims) return Err(claims.error());
  const char* shape = "a map of lists of maps of strings";
  if (!(*claims)->is_object()) return Err(auth_json::invalid_type(**claims, shape));
  XboxLiveAuthenticationResponse out{std::move(*token), {}};
  for (const auto& [key, list] : (*claims)->items()) {
    if (!list.is_array()) return Err(auth_json::invalid_type(list, "a sequence"));
    auto& entries = out.display_claims[key];
    for (const auto& element : list) {
      if (!element.is_object()) return Err(auth_json::invalid_type(element, "a map"));
      std::map<std::string, std::string> entry;
      for (const auto& [k, v] : element.items()) {
        auto s = auth_json::string(v);
        if (!s) return Err(s.error());
        entry[k] = std::move(*s);
      }
      entries.push_back(std::move(entry));
    }
  }
  return out;
}

Result<int64_t, JsonError> read_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Err(JsonError("invalid value: integer out of range, expected i64"));
    }
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return Err(auth_json::invalid_type(v, "i64"));
}

Result<int64_t, JsonError> read_xerr(const Json& o) {
  for (const char* key : {"Identity"}) {
    auto s = auth_json::string_member(o, key);
    if (!s) return Err(s.error());
  }
  auto xerr = auth_json::member(o, "XErr");
  if (!xerr) return Err(xerr.error());
  auto code = read_i64(**xerr);
  if (!code) return Err(code.error());
  for (const char* key : {"Message", "Redirect"}) {
    auto s = auth_json::string_member(o, key);
    if (!s) return Err(s.error());
  }
  return *code;
}

Result<MinecraftAuthenticationResponse, JsonError> read_login(const Json& o) {
  MinecraftAuthenticationResponse out;
  auto username = auth_json::string_member(o, "username");
  if (!username) return Err(username.error());
  auto token = auth_json::string_member(o, "access_token");
  if (!token) return Err(token.error());
  auto type = auth_json::string_member(o, "token_type");
  if (!type) return Err(type.error());
  if (*type != "Bearer") {
    return Err(JsonError("unknown variant of `token_type`, expected `Bearer`"));
  }
  auto expires = auth_json::member(o, "expires_in");
  if (!expires) return Err(expires.error());
  if (!(*expires)->is_number_unsigned() ||
      (*expires)->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
    if ((*expires)->is_number_unsigned() || (*expires)->is_number_integer()) {
      return Err(JsonError("invalid value: integer out of range, expected u32"));
    }
    return Err(auth_json::invalid_type(**expires, "u32"));
  }
  out.username = std::move(*username);
  out.access_token = std::move(*token);
  out.expires_in = static_cast<uint32_t>((*expires)->get<uint64_t>());
  return out;
}

}  // namespace

Task<Result<XboxUserToken, XboxAuthError>> authenticate_xbox_user(const HttpClient& client,
                                                                  const AuthServices& services,
                                                                  std::string access_token) {
  Json props = Json::object();
  props["AuthMethod"] = "RPS";
  props["SiteName"] = services.xbox_site_name;
  props["RpsTicket"] = std::move(access_token);
  Json body = Json::object();
  body["Properties"] = std::move(props);
  body["RelyingParty"] = services.xbox_relying_party;
  body["TokenType"] = "JWT";
  auto response = co_await client.send(
      HttpRequest::post_json(services.xbox_user_auth_url, auth_json::dump(body)));
  if (!response) co_return Err(XboxAuthError(std::move(response.error())));
  auto status = server_error_status(*response);
  if (status) co_return Err(XboxAuthError(std::move(*status)));
  auto decoded =
      decode_answer(*response, "struct XboxLiveAuthenticationResponse", read_xbox_response);
  if (!decoded) co_return Err(XboxAuthError(std::move(decoded.error())));
  auto xui = decoded->display_claims.find("xui");
  if (xui == decoded->display_claims.end() || xui->second.empty()) {
    co_return Err(XboxAuthError(XboxAuthError::MissingClaims{}));
  }
  auto uhs = xui->second.front().find("uhs");
  if (uhs == xui->second.front().end())
    co_return Err(XboxAuthError(XboxAuthError::MissingClaims{}));
  co_return XboxUserToken{std::move(decoded->token), uhs->second};
}

Task<Result<XboxLiveAuthenticationResponse, XboxAuthError>> authorize_xsts(
    const HttpClient& client, const AuthServices& services, std::string user_token) {
  Json props = Json::object();
  props["SandboxId"] = "RETAIL";
  props["UserTokens"] = Json::array({std::move(user_token)});
  Json body = Json::object();
  body["Properties"] = std::move(props);
  body["RelyingParty"] = services.game_relying_party;
  body["TokenType"] = "JWT";
  auto response = co_await client.send(
      HttpRequest::post_json(services.xsts_authorize_url, auth_json::dump(body)));
  if (!response) co_return Err(XboxAuthError(std::move(response.error())));
  if (response->status == 401) {
    auto parsed = auth_json::parse(response->body);
    if (!parsed || !parsed->is_object())
      co_return Err(XboxAuthError(XboxAuthError::MissingClaims{}));
    auto xerr = read_xerr(*parsed);
    if (!xerr) co_return Err(XboxAuthError(XboxAuthError::MissingClaims{}));
    if (*xerr == kXErrNoXbox) co_return Err(XboxAuthError(XboxAuthError::NoXbox{}));
    if (*xerr == kXErrAddToFamily) co_return Err(XboxAuthError(XboxAuthError::AddToFamily{}));
    co_return Err(XboxAuthError(XboxAuthError::MissingClaims{}));
  }
  auto status = server_error_status(*response);
  if (status) co_return Err(XboxAuthError(std::move(*status)));
  auto decoded =
      decode_answer(*response, "struct XboxLiveAuthenticationResponse", read_xbox_response);
  if (!decoded) co_return Err(XboxAuthError(std::move(decoded.error())));
  co_return std::move(*decoded);
}

Task<Result<MinecraftAuthenticationResponse, XboxAuthError>> exchange_microsoft_token(
    const HttpClient& client, const AuthServices& services, std::string access_token) {
  auto user = co_await authenticate_xbox_user(client, services, std::move(access_token));
  if (!user) co_return Err(std::move(user.error()));
  auto xsts = co_await authorize_xsts(client, services, user->token);
  if (!xsts) co_return Err(std::move(xsts.error()));
  Json body = Json::object();
  body["identityToken"] = fmt::format("XBL3.0 x={};{}", user->user_hash, xsts->token);
  auto response =
      co_await client.send(HttpRequest::post_json(services.game_login_url, auth_json::dump(body)));
  if (!response) co_return Err(XboxAuthError(std::move(response.error())));
  auto status = server_error_status(*response);
  if (status) co_return Err(XboxAuthError(std::move(*status)));
  auto decoded = decode_answer(*response, "struct MinecraftAuthenticationResponse", read_login);
  if (!decoded) co_return Err(XboxAuthError(std::move(decoded.error())));
  co_return std::move(*decoded);
}

}  // namespace korvel
