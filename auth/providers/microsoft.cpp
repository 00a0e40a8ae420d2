/*
 * Signs a user in to Microsoft with a device code, renews a sign-in from a refresh token and reads
 * the game profile. Each OAuth POST goes through oauth_exchange, which folds transport,
 * content-type, JSON and server errors into one OAuthOutcome; a read_* helper then checks the
 * success body, and the caller wraps failure text in its own error kind. Both sign-in and renewal
 * trade the Microsoft access token for a game token and return that game token next to Microsoft's
 * refresh token. The profile request therefore needs the game token, not the Microsoft one.
 */
#include "auth/providers/microsoft.hpp"

#include <algorithm>
#include <cctype>

#include "auth/minecraft_msa_auth.hpp"
#include "auth/provider_http.hpp"
#include "utils/json.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

using Json = JsonValue;

struct MinecraftProfileResponse {
  Uuid id;
  std::string name;
};

AuthProviderError fail(MicrosoftAuthError e) { return AuthProviderError(std::move(e)); }

// What the OAuth client makes of one exchange: a decoded success body, an
// error response, or a failure text.
struct OAuthOutcome {
  // Callers test this alone to tell success from failure. When set it holds a JSON object, since
  // oauth_exchange turns arrays and scalars into failures.
  std::optional<Json> success;
  // Set only when the server sent a JSON error object. Transport and parse failures leave it
  // empty, so it matches neither code the poll loop tolerates and the sign-in ends.
  std::optional<std::string> error_code;
  std::string text;  // the one-line failure text when not a success
};

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char above 127 can have.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A description or address that is not a string is dropped instead of failing the answer. For
// example, code "access_denied" with description "No" gives "Server returned error response:
// access_denied: No".
OAuthOutcome error_response_outcome(std::string code, const Json& body) {
  std::string text = "Server returned error response: " + code;
  if (auto* d = auth_json::optional_member(body, "error_description"); d && d->is_string()) {
    text += ": " + d->get<std::string>();
  }
  if (auto* u = auth_json::optional_member(body, "error_uri"); u && u->is_string()) {
    text += " (see " + u->get<std::string>() + ")";
  }
  return OAuthOutcome{std::nullopt, std::move(code), std::move(text)};
}

OAuthOutcome failure(std::string_view text) {
  return OAuthOutcome{std::nullopt, std::nullopt, std::string(text)};
}

using Form = std::vector<std::pair<std::string, std::string>>;

// Name-value pairs from a flat list (kept out of coroutine frames).
void add_pairs(Form&) {}
// Takes two arguments per step and ends at the empty overload above, so an odd number of arguments
// does not compile.
template <class K, class V, class... Rest>
void add_pairs(Form& out, const K& key, const V& value, const Rest&... rest) {
  out.emplace_back(std::string(key), std::string(value));
  add_pairs(out, rest...);
}
template <class... Args>
Form form(const Args&... args) {
  Form out;
  add_pairs(out, args...);
  return out;
}

HttpHeaders accept_json() {
  HttpHeaders headers;
  headers.emplace_back(std::string("Accept"), std::string("application/json"));
  return headers;
}

// Failures come back as values in the outcome. The address and form are taken by value so they
// live in the coroutine frame across the suspension; the client is a reference and must outlive
// the await.
Task<OAuthOutcome> oauth_exchange(const HttpClient& client, Url url,
                                  std::vector<std::pair<std::string, std::string>> form) {
  auto response = co_await client.send(HttpRequest::post_form(url, form, accept_json()));
  if (!response) co_return failure("Request failed");
  // Only 200 counts as success. A 201 with a perfectly good device body falls through to the error
  // path, has no "error" member and ends as a parse failure.
  if (response->status == 200) {
    auto type = response->header("Content-Type");
    if (type) {
      // A missing header is accepted. The prefix match lets parameters such as "; charset=utf-8"
      // through, and the lowered copy serves only the comparison, so the message quotes the header
      // as sent.
      if (!lower(*type).starts_with("application/json")) {
        co_return failure(fmt::format(
            "Other error: unexpected response Content-Type: \"{}\", should be `application/json`",
            *type));
      }
    }
    if (response->body.empty())
      co_return failure("Other error: server returned empty response body");
    auto parsed = auth_json::parse(response->body);
    if (!parsed || !parsed->is_object()) co_return failure("Failed to parse server response");
    co_return OAuthOutcome{std::move(*parsed), std::nullopt, {}};
  }
  if (response->body.empty())
    co_return failure("Other error: server returned empty error response");
  auto parsed = auth_json::parse(response->body);
  if (!parsed || !parsed->is_object()) co_return failure("Failed to parse server response");
  auto code = auth_json::string_member(*parsed, "error");
  if (!code) co_return failure("Failed to parse server response");
  co_return error_response_outcome(std::move(*code), *parsed);
}

struct DeviceAuthorization {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<uint64_t> interval;
};

std::optional<DeviceAuthorization> read_device_authorization(const Json& o) {
  auto device = auth_json::string_member(o, "device_code");
  auto user = auth_json::string_member(o, "user_code");
  auto uri = auth_json::string_member(o, "verification_uri");
  // The second spelling is read only when the first yields nothing.
  if (!uri) uri = auth_json::string_member(o, "verification_url");
  if (!device || !user || !uri) return std::nullopt;
  if (!Url::parse(*uri)) return std::nullopt;
  // Must be present and unsigned, but the value is not kept: polling is bounded by
  // kDevicePollTimeout.
  const Json* expires = auth_json::optional_member(o, "expires_in");
  if (!expires || !expires->is_number_unsigned()) return std::nullopt;
  DeviceAuthorization out{std::move(*device), std::move(*user), std::move(*uri), std::nullopt};
  // Null counts as absent and leaves the default to the poll loop, while any other non-number
  // refuses the whole answer.
  if (auto* interval = auth_json::optional_member(o, "interval");
      interval && !interval->is_null()) {
    if (!interval->is_number_unsigned()) return std::nullopt;
    out.interval = interval->get<uint64_t>();
  }
  return out;
}

struct MicrosoftTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
};

std::optional<MicrosoftTokens> read_token_response(const Json& o) {
  auto access = auth_json::string_member(o, "access_token");
  if (!access) return std::nullopt;
  const Json* refresh = auth_json::optional_member(o, "refresh_token");
  // Null or absent is fine here; whether a refresh token is required is up to the caller.
  // authenticate insists on one, refresh does not.
  if (refresh && !refresh->is_null() && !refresh->is_string()) return std::nullopt;
  std::optional<std::string> refresh_token;
  if (refresh && refresh->is_string()) refresh_token = refresh->get<std::string>();
  return MicrosoftTokens{std::move(*access), std::move(refresh_token)};
}

// Keeps the caller's options but follows no redirects, so a form holding a device code or refresh
// token is not passed on to another address.
HttpClient oauth_client(const HttpClient& ctx) {
  HttpClientOptions options = ctx.options();
  options.max_redirects = 0;
  return HttpClient(options);
}

}  // namespace
}  // namespace korvel

// An explicit specialization has to be declared before decode_record first uses it, and it cannot
// be written inside the anonymous namespace that holds the response type.
template <>
struct korvel::json::Record<korvel::MinecraftProfileResponse> {
  static constexpr std::string_view name = "MinecraftProfileResponse";
  static constexpr auto fields =
      std::tuple{json::required("id", &MinecraftProfileResponse::id).with<UuidCodec>(),
                 json::required("name", &MinecraftProfileResponse::name)};
};

namespace korvel {

std::string microsoft_scope(const AuthServices& services) {
  return "service::" + services.xbox_site_name + "::MBI_SSL";
}

Result<std::string, std::string> build_verification_url(const std::string& verification_uri,
                                                        const std::string& user_code) {
  auto url = Url::parse(verification_uri);
  if (!url) return Err(url.error().display());
  // The result is handed to open_link, so an address that parses but has another scheme, such as
  // "javascript:", is refused.
  if (url->scheme() != "https" && url->scheme() != "http") {
    return Err(std::string("verification address must use http or https"));
  }
  url->append_query_pair("otc", user_code);
  return url->as_str();
}

// Clears the prompt only after approval. On refusal, expiry or cancellation while polling it stays
// up, and clearing it is left to the caller.
Task<AuthResult> MicrosoftAuth::authenticate(const HttpClient& ctx, AuthPromptCallbackPtr prompt) {
  const std::string scope = microsoft_scope(services_);
  HttpClient device_client = oauth_client(ctx);
  auto device_outcome =
      co_await oauth_exchange(device_client, services_.microsoft_device_code_url,
                              form("client_id", services_.microsoft_client_id, "scope", scope,
                                   "response_type", "device_code"));
  if (!device_outcome.success) {
    co_return Err(fail(MicrosoftAuthError::DeviceCodeRequest{std::move(device_outcome.text)}));
  }
  auto device = read_device_authorization(*device_outcome.success);
  if (!device) {
    co_return Err(fail(MicrosoftAuthError::DeviceCodeRequest{"Failed to parse server response"}));
  }
  auto verification = build_verification_url(device->verification_uri, device->user_code);
  if (!verification) co_return Err(fail(MicrosoftAuthError::VerificationUrl{verification.error()}));

  // The outcome of opening the link is not looked at: the prompt carries the same link and the
  // code, so the user can go on without a browser.
  open_link(services_, *verification);
  AuthPrompt shown = AuthPromptLinkCode{*verification, device->user_code};
  co_await prompt->show_prompt(std::move(shown));

  HttpClient poll_client = oauth_client(ctx);
  AuthClock& clock = *services_.clock;
  // Counted from after show_prompt returns, so time spent there does not shorten the polling.
  const auto deadline = clock.now() + kDevicePollTimeout;
  std::chrono::milliseconds wait =
      device->interval ? std::chrono::seconds(*device->interval) : kDefaultPollInterval;
  std::optional<MicrosoftTokens> tokens;
  for (;;) {
    // The comparison is strict, so a poll exactly at the deadline is still sent. At 5 s steps that
    // means polls at 0 to 300 s, and the cycle at 305 s fails with this locally built text.
    if (clock.now() > deadline) {
      co_return Err(fail(MicrosoftAuthError::TokenExchange{
          "Server returned error response: expired_token: This device code has expired."}));
    }
    auto outcome = co_await oauth_exchange(
        poll_client, services_.microsoft_token_url,
        form("grant_type", "urn:ietf:params:oauth:grant-type:device_code", "device_code",
             device->device_code, "client_id", services_.microsoft_client_id));
    if (outcome.success) {
      tokens = read_token_response(*outcome.success);
      if (!tokens) {
        co_return Err(fail(MicrosoftAuthError::TokenExchange{"Failed to parse server response"}));
      }
      break;
    }
    // The longer wait stays for the rest of the loop: from 5 s, two of these give 10 s and then 15
    // s. "authorization_pending" leaves it unchanged, and anything else ends the sign-in.
    if (outcome.error_code == "slow_down") {
      wait += kSlowDownStep;
    } else if (outcome.error_code != "authorization_pending") {
      co_return Err(fail(MicrosoftAuthError::TokenExchange{std::move(outcome.text)}));
    }
    co_await clock.sleep(wait);
  }

  co_await prompt->clear_prompt();
  auto game = co_await exchange_microsoft_token(ctx, services_, tokens->access_token);
  if (!game) co_return Err(fail(MicrosoftAuthError(std::move(game.error()))));
  // Checked after the game exchange, so a failure there is reported in preference to the missing
  // refresh token.
  if (!tokens->refresh_token) co_return Err(fail(MicrosoftAuthError::MissingRefreshToken{}));
  co_return auth_state::Tokens{std::move(game->access_token), std::move(tokens->refresh_token)};
}

Task<AuthResult> MicrosoftAuth::refresh(const HttpClient& ctx, std::string refresh_token) {
  HttpClient client = oauth_client(ctx);
  auto outcome = co_await oauth_exchange(
      client, services_.microsoft_token_url,
      form("grant_type", "refresh_token", "refresh_token", refresh_token, "scope",
           microsoft_scope(services_), "client_id", services_.microsoft_client_id));
  if (!outcome.success)
    co_return Err(fail(MicrosoftAuthError::TokenExchange{std::move(outcome.text)}));
  auto tokens = read_token_response(*outcome.success);
  if (!tokens)
    co_return Err(fail(MicrosoftAuthError::TokenExchange{"Failed to parse server response"}));
  auto game = co_await exchange_microsoft_token(ctx, services_, tokens->access_token);
  if (!game) co_return Err(fail(MicrosoftAuthError(std::move(game.error()))));
  // The refresh token may be empty here; the old one is not carried over.
  co_return auth_state::Tokens{std::move(game->access_token), std::move(tokens->refresh_token)};
}

Task<AuthResult> MicrosoftAuth::fetch_user_info(const HttpClient& ctx, std::string access_token) {
  auto response =
      co_await ctx.send(HttpRequest::get(services_.game_profile_url, bearer(access_token)));
  if (!response) co_return Err(fail(MicrosoftAuthError::Http{std::move(response.error())}));
  // Checked before decoding, so an error status is reported as such and not as an undecodable
  // body.
  auto status = server_error_status(*response);
  if (status) {
    co_return Err(fail(MicrosoftAuthError::Http{std::move(*status)}));
  }
  auto profile = decode_record<MinecraftProfileResponse>(*response);
  if (!profile) co_return Err(fail(MicrosoftAuthError::Http{std::move(profile.error())}));
  co_return auth_state::Success{UserInfo{profile->id, std::move(profile->name)}};
}

}  // namespace korvel
