/*
 * Signs in against a configured server that works with a Telegram bot. authenticate fetches the
 * bot's name, starts a login, opens and shows a link holding the login's code, then polls with the
 * intermediate token until an access token comes back; fetch_user_info trades that token for the
 * profile. Each request address is built by auth_server_address, which applies the https rule
 * first, and authlib_url applies the same rule. Request and decoding failures are wrapped by fail
 * into an AuthProviderError.
 */
#include "auth/providers/telegram.hpp"

#include "auth/provider_http.hpp"
#include "utils/json.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

struct BotInfo {
  std::string bot_username;
};
struct LoginStartResponse {
  std::string code;
  std::string intermediate_token;
};
struct LoginPollResponseUser {
  std::string access_token;
};
struct LoginPollResponse {
  LoginPollResponseUser user;
};

TelegramAuthError http(HttpError e) { return TelegramAuthError(std::move(e)); }
// Two wraps: the HttpError becomes a TelegramAuthError, then an AuthProviderError, so each
// co_return below can hand on a request or decoding error in one call.
AuthProviderError fail(HttpError e) { return AuthProviderError(http(std::move(e))); }

}  // namespace
}  // namespace korvel

template <>
struct korvel::json::Record<korvel::BotInfo> {
  static constexpr std::string_view name = "BotInfo";
  // Required: an answer without this member fails to decode, and authenticate ends before a login
  // is started.
  static constexpr auto fields = std::tuple{json::required("bot_username", &BotInfo::bot_username)};
};
template <>
struct korvel::json::Record<korvel::LoginStartResponse> {
  static constexpr std::string_view name = "LoginStartResponse";
  static constexpr auto fields =
      std::tuple{json::required("code", &LoginStartResponse::code),
                 json::required("intermediate_token", &LoginStartResponse::intermediate_token)};
};
template <>
struct korvel::json::Record<korvel::LoginPollResponseUser> {
  static constexpr std::string_view name = "LoginPollResponseUser";
  static constexpr auto fields =
      std::tuple{json::required("access_token", &LoginPollResponseUser::access_token)};
};
template <>
struct korvel::json::Record<korvel::LoginPollResponse> {
  static constexpr std::string_view name = "LoginPollResponse";
  static constexpr auto fields = std::tuple{json::required("user", &LoginPollResponse::user)};
};

namespace korvel {

namespace {

// The host as the URL parser serialises it: a name in lower case, an IPv4
// address in dotted decimal, an IPv6 one in brackets.
bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // Only an IPv4 address is all digits and dots once parsed.
  if (!host.starts_with("127.")) return false;
  return host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

std::optional<HttpError> check_auth_server_url(const std::string& base_url) {
  auto url = Url::parse(base_url);
  if (!url) {
    return HttpError(HttpError::Kind::Builder,
                     fmt::format("invalid auth server address: {}", url.error().display()));
  }
  if (url->scheme() == "https") return std::nullopt;
  // host() is tested before it is dereferenced, as a URL may have none.
  if (url->scheme() == "http" && url->host() && is_loopback_host(*url->host())) {
    return std::nullopt;
  }
  return HttpError(HttpError::Kind::Builder, "auth server address must use https", base_url);
}

namespace {

// The configured base followed by `path` as text: a base ending in "/" gives
// a doubled slash, since the address is used exactly as configured.
Result<Url, HttpError> auth_server_address(const std::string& base_url, std::string_view path) {
  // Checked here so that no request address exists for a refused base; authenticate and
  // fetch_user_info both go through this.
  if (auto bad = check_auth_server_url(base_url)) return Err(std::move(*bad));
  auto url = Url::parse(base_url + std::string(path));
  if (!url) {
    return Err(HttpError(HttpError::Kind::Builder,
                         fmt::format("invalid auth server address: {}", url.error().display())));
  }
  return std::move(*url);
}

}  // namespace

std::optional<std::string> TelegramAuth::authlib_url() const {
  if (check_auth_server_url(config_.auth_base_url)) return std::nullopt;
  return config_.auth_base_url;
}

Task<AuthResult> TelegramAuth::authenticate(const HttpClient& ctx, AuthPromptCallbackPtr prompt) {
  const std::string& base = config_.auth_base_url;
  // All three addresses are built before the first request, so a refused base ends the login with
  // nothing sent, opened or shown.
  auto info_url = auth_server_address(base, "/info");
  if (!info_url) co_return Err(fail(std::move(info_url.error())));
  auto start_url = auth_server_address(base, "/login/start");
  if (!start_url) co_return Err(fail(std::move(start_url.error())));
  auto poll_url = auth_server_address(base, "/login/poll");
  if (!poll_url) co_return Err(fail(std::move(poll_url.error())));

  HttpRequest info_request = HttpRequest::get(std::move(*info_url));
  auto info = co_await ctx.send(std::move(info_request));
  if (!info) co_return Err(fail(std::move(info.error())));
  // The status is not consulted here or for the login start: the body decides, so a 500 with a
  // decodable body is accepted, and an HTML error page fails as a decoding error.
  auto bot = decode_record<BotInfo>(*info);
  if (!bot) co_return Err(fail(std::move(bot.error())));

  HttpRequest start_request;
  start_request.method = "POST";
  start_request.url = std::move(*start_url);
  auto start = co_await ctx.send(std::move(start_request));
  if (!start) co_return Err(fail(std::move(start.error())));
  auto login = decode_record<LoginStartResponse>(*start);
  if (!login) co_return Err(fail(std::move(login.error())));

  std::string link = fmt::format("https://{}/{}?start={}", services_.telegram_link_host,
                                 bot->bot_username, login->code);
  open_link(services_, link);
  AuthPrompt shown = AuthPromptLink{link};
  // Awaited before polling begins, so the prompt has been given the link before the first poll
  // goes out.
  co_await prompt->show_prompt(std::move(shown));

  JsonValue poll_body = JsonValue::object();
  poll_body["intermediate_token"] = login->intermediate_token;
  // Written once, as the same intermediate token is sent in each round.
  const std::string poll_json = json_write(poll_body);
  for (;;) {
    HttpRequest poll_request = HttpRequest::post_json(*poll_url, poll_json);
    auto poll = co_await ctx.send(std::move(poll_request));
    if (!poll) {
      // A timeout is taken to mean that no answer has come yet: the loop waits one second and asks
      // again, with no limit on rounds. Any other request error ends the login.
      if (poll.error().is_timeout()) {
        co_await services_.clock->sleep(std::chrono::seconds(1));
        continue;
      }
      co_return Err(fail(std::move(poll.error())));
    }
    // Unlike the first two answers, an error status here is final, whatever the body holds: a 404
    // is not polled again.
    auto status = server_error_status(*poll);
    if (status) co_return Err(fail(std::move(*status)));
    auto answer = decode_record<LoginPollResponse>(*poll);
    if (!answer) co_return Err(fail(std::move(answer.error())));
    co_return auth_state::Tokens{std::move(answer->user.access_token), std::nullopt};
  }
}

Task<AuthResult> TelegramAuth::refresh(const HttpClient&, std::string) {
  co_return auth_state::Start{};
}

Task<AuthResult> TelegramAuth::fetch_user_info(const HttpClient& ctx, std::string access_token) {
  auto profile_url = auth_server_address(config_.auth_base_url, "/login/profile");
  if (!profile_url) co_return Err(fail(std::move(profile_url.error())));
  HttpRequest profile_request = HttpRequest::get(std::move(*profile_url), bearer(access_token));
  auto profile = co_await ctx.send(std::move(profile_request));
  if (!profile) co_return Err(fail(std::move(profile.error())));
  auto status = server_error_status(*profile);
  if (status) co_return Err(fail(std::move(*status)));
  auto info = decode_record<UserInfo>(*profile);
  if (!info) co_return Err(fail(std::move(info.error())));
  co_return auth_state::Success{std::move(*info)};
}

}  // namespace korvel
