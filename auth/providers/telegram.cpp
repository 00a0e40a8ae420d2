#include "auth/providers/telegram.hpp"

#include "auth/provider_http.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

using auth_json::Json;

TelegramAuthError http(HttpError e) { return TelegramAuthError(std::move(e)); }
AuthProviderError fail(HttpError e) { return AuthProviderError(http(std::move(e))); }

}  // namespace

std::optional<HttpError> check_auth_server_url(const std::string& base_url) {
  auto url = Url::parse(base_url);
  if (!url) {
    return HttpError(HttpError::Kind::Builder,
                     fmt::format("invalid auth server address: {}", url.error().display()));
  }
  if (url->scheme() == "https") return std::nullopt;
  if (url->scheme() == "http" && url->host() &&
      (*url->host() == "127.0.0.1" || *url->host() == "localhost" || *url->host() == "[::1]")) {
    return std::nullopt;
  }
  return HttpError(HttpError::Kind::Builder, "auth server address must use https", base_url);
}

Task<AuthResult> TelegramAuth::authenticate(const HttpClient& ctx, AuthPromptCallbackPtr prompt) {
  const std::string& base = config_.auth_base_url;
  auto bad = check_auth_server_url(base);
  if (bad) co_return Err(fail(std::move(*bad)));

  HttpRequest info_request = HttpRequest::get(base + "/info");
  auto info = co_await ctx.send(std::move(info_request));
  if (!info) co_return Err(fail(std::move(info.error())));
  auto bot = decode_answer(*info, "struct BotInfo", [](const Json& o) {
    return auth_json::string_member(o, "bot_username");
  });
  if (!bot) co_return Err(fail(std::move(bot.error())));

  HttpRequest start_request;
  start_request.method = "POST";
  start_request.url = base + "/login/start";
  auto start = co_await ctx.send(std::move(start_request));
  if (!start) co_return Err(fail(std::move(start.error())));
  struct Start {
    std::string code;
    std::string intermediate_token;
  };
  auto login = decode_answer(*start, "struct LoginStartResponse",
                             [](const Json& o) -> Result<Start, JsonError> {
                               auto code = auth_json::string_member(o, "code");
                               if (!code) return Err(code.error());
                               auto token = auth_json::string_member(o, "intermediate_token");
                               if (!token) return Err(token.error());
                               return Start{std::move(*code), std::move(*token)};
                             });
  if (!login) co_return Err(fail(std::move(login.error())));

  std::string link =
      fmt::format("https://{}/{}?start={}", services_.telegram_link_host, *bot, login->code);
  open_link(services_, link);
  AuthPrompt shown = AuthPromptLink{link};
  co_await prompt->show_prompt(std::move(shown));

  Json poll_body = Json::object();
  poll_body["intermediate_token"] = login->intermediate_token;
  const std::string poll_json = auth_json::dump(poll_body);
  for (;;) {
    HttpRequest poll_request = HttpRequest::post_json(base + "/login/poll", poll_json);
    auto poll = co_await ctx.send(std::move(poll_request));
    if (!poll) {
      if (poll.error().is_timeout()) {
        co_await services_.clock->sleep(std::chrono::seconds(1));
        continue;
      }
      co_return Err(fail(std::move(poll.error())));
    }
    auto status = server_error_status(*poll);
    if (status) co_return Err(fail(std::move(*status)));
    auto token = decode_answer(*poll, "struct LoginPollResponse", [](const Json& o) {
      auto user = auth_json::member(o, "user");
      if (!user) return Result<std::string, JsonError>(Err(user.error()));
      auto user_obj = auth_json::object(**user, "struct LoginPollResponseUser");
      if (!user_obj) return Result<std::string, JsonError>(Err(user_obj.error()));
      return auth_json::string_member(**user_obj, "access_token");
    });
    if (!token) co_return Err(fail(std::move(token.error())));
    co_return auth_state::Tokens{std::move(*token), std::nullopt};
  }
}

Task<AuthResult> TelegramAuth::refresh(const HttpClient&, std::string) {
  co_return auth_state::Start{};
}

Task<AuthResult> TelegramAuth::fetch_user_info(const HttpClient& ctx, std::string access_token) {
  const std::string& base = config_.auth_base_url;
  auto bad = check_auth_server_url(base);
  if (bad) co_return Err(fail(std::move(*bad)));
  HttpRequest profile_request = HttpRequest::get(base + "/login/profile", bearer(access_token));
  auto profile = co_await ctx.send(std::move(profile_request));
  if (!profile) co_return Err(fail(std::move(profile.error())));
  auto status = server_error_status(*profile);
  if (status) co_return Err(fail(std::move(*status)));
  auto info = decode_answer(*profile, "struct UserInfo", user_info_from_json);
  if (!info) co_return Err(fail(std::move(info.error())));
  co_return auth_state::Success{std::move(*info)};
}

}  // namespace korvel
