/*
 * Drives a sign-in as a small state machine and builds the providers and service settings it runs
 * on. A run begins with the saved tokens when there are some and with a full sign-in otherwise;
 * each provider answer becomes the next state until the user info is there. Only a refused profile
 * fetch leads to a refresh, while errors from the other operations end the run. A step limit stops
 * a provider whose answers would keep the loop turning.
 */
#include "auth/flow.hpp"

#include <asio/steady_timer.hpp>

#include "auth/providers/elyby.hpp"
#include "auth/providers/microsoft.hpp"
#include "auth/providers/offline.hpp"
#include "auth/providers/telegram.hpp"
#include "utils/platform/url_opener.hpp"

namespace korvel {
namespace {

class SystemAuthClock : public AuthClock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  Task<void> sleep(std::chrono::milliseconds duration) override {
    // The timer lives in the coroutine frame, so dropping the awaitable destroys it and ends the
    // wait.
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

// Inherits the call operators of all its lambdas, so std::visit picks one by the type of the
// alternative. An alternative that no lambda accepts is a compile error, which points to this
// visit when a configuration kind is added.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::shared_ptr<AuthClock> system_auth_clock() {
  // Created at the first call and shared from then on; the clock has no state, so runs can use it
  // side by side.
  static auto clock = std::make_shared<SystemAuthClock>();
  return clock;
}

AuthServices AuthServices::production() {
  AuthServices s;
  s.microsoft_client_id = "00000000402b5328";
  s.microsoft_device_code_url = builtin_url("https://login.live.com/oauth20_connect.srf");
  s.microsoft_token_url = builtin_url("https://login.live.com/oauth20_token.srf");
  // The site name and the relying parties are identifiers sent inside request bodies, not
  // addresses to connect to. That is why they are plain strings, even where one looks like a URL,
  // and why `served_below` leaves them alone.
  s.xbox_site_name = "user.auth.xboxlive.com";
  s.xbox_relying_party = "http://auth.xboxlive.com";
  s.game_relying_party = "rp://api.minecraftservices.com/";
  s.xbox_user_auth_url = builtin_url("https://user.auth.xboxlive.com/user/authenticate");
  s.xsts_authorize_url = builtin_url("https://xsts.auth.xboxlive.com/xsts/authorize");
  s.game_login_url =
      builtin_url("https://api.minecraftservices.com/authentication/login_with_xbox");
  s.game_profile_url = builtin_url("https://api.minecraftservices.com/minecraft/profile");
  s.elyby_authorize_url = builtin_url("https://account.ely.by/oauth2/v1");
  s.elyby_token_url = builtin_url("https://account.ely.by/api/oauth2/v1/token");
  s.elyby_info_url = builtin_url("https://account.ely.by/api/account/v1/info");
  s.elyby_success_url = builtin_url("https://account.ely.by/oauth2/code/success");
  s.elyby_authlib_url = builtin_url("https://ely.by/");
  s.telegram_link_host = "t.me";
  s.clock = system_auth_clock();
  s.open_url = [](const Url& url) { return platform::open_url_in_browser(url.as_str()); };
  return s;
}

AuthServices AuthServices::served_below(const Url& base) {
  auto at = [&base](std::string_view path) { return base.with_path_appended(path); };
  // Starting from production keeps the client id, the identifiers, the clock and the browser
  // opener the same, so only addresses need replacing.
  AuthServices s = production();
  s.microsoft_device_code_url = at("oauth20_connect.srf");
  s.microsoft_token_url = at("oauth20_token.srf");
  s.xbox_user_auth_url = at("user/authenticate");
  s.xsts_authorize_url = at("xsts/authorize");
  s.game_login_url = at("authentication/login_with_xbox");
  s.game_profile_url = at("minecraft/profile");
  s.elyby_authorize_url = at("oauth2/v1");
  s.elyby_token_url = at("api/oauth2/v1/token");
  s.elyby_info_url = at("api/account/v1/info");
  s.elyby_success_url = at("oauth2/code/success");
  return s;
}

void open_link(const AuthServices& services, const std::string& url) {
  if (!services.open_url) return;
  auto link = Url::parse(url);
  if (!link || (link->scheme() != "https" && link->scheme() != "http")) return;
  (void)services.open_url(*link);
}

std::unique_ptr<AuthProvider> build_auth_provider(const AuthProviderConfig& config,
                                                  const AuthServices& services) {
  // Each lambda spells out its return type because std::visit needs the same one from all of them,
  // and make_unique would give a different type in each.
  return std::visit(Overloaded{
                        [&](const MicrosoftAuthProvider&) -> std::unique_ptr<AuthProvider> {
                          return std::make_unique<MicrosoftAuth>(services);
                        },
                        [&](const TGAuthProvider& c) -> std::unique_ptr<AuthProvider> {
                          return std::make_unique<TelegramAuth>(c, services);
                        },
                        [&](const ElyByAuthProvider& c) -> std::unique_ptr<AuthProvider> {
                          return std::make_unique<ElyByAuth>(c, services);
                        },
                        [&](const OfflineAuthProvider&) -> std::unique_ptr<AuthProvider> {
                          return std::make_unique<OfflineAuth>();
                        },
                    },
                    config.value());
}

std::optional<std::string> auth_provider_authlib_url(const AuthProviderConfig& config,
                                                     const AuthServices& services) {
  // Builds a provider just to ask it and drops it again, so no sign-in starts, but the provider's
  // constructor does run.
  return build_auth_provider(config, services)->authlib_url();
}

// The result points into `error` and is valid only as long as that object is. An HTTP error
// wrapped deeper than the provider's own Http variant is not looked for and gives null.
const HttpError* provider_http_error(const AuthProviderError& error) {
  if (auto* m = error.get<AuthProviderError::Microsoft>()) {
    if (auto* h = m->value.get<MicrosoftAuthError::Http>()) return &h->value;
  } else if (auto* t = error.get<AuthProviderError::Telegram>()) {
    if (auto* h = t->value.get<TelegramAuthError::Http>()) return &h->value;
  } else if (auto* e = error.get<AuthProviderError::ElyBy>()) {
    if (auto* h = e->value.get<ElyByAuthError::Http>()) return &h->value;
  }
  return nullptr;
}

bool is_refused_token_error(const AuthProviderError& error) {
  const HttpError* http = provider_http_error(error);
  // A failed connection has no status and a 500 is the server's trouble; neither says anything
  // about the token, so neither counts. 401 and 403 do.
  if (!http || !http->is_status() || !http->status()) return false;
  return *http->status() >= 400 && *http->status() <= 499;
}

Task<Result<SignInResult, AuthFlowError>> run_auth_flow(AuthProviderConfig config,
                                                        const AuthServices& services,
                                                        const HttpClient& ctx,
                                                        AuthPromptCallbackPtr prompt,
                                                        std::optional<StoredTokens> stored) {
  co_return co_await run_auth_flow_with(build_auth_provider(config, services), ctx,
                                        std::move(prompt), std::move(stored));
}

Task<Result<SignInResult, AuthFlowError>> run_auth_flow_with(std::unique_ptr<AuthProvider> provider,
                                                             const HttpClient& ctx,
                                                             AuthPromptCallbackPtr prompt,
                                                             std::optional<StoredTokens> stored) {
  // The tokens last tried. They are kept apart from `state` because Refresh and Success carry
  // none, yet one needs the refresh token and the other the final result.
  std::optional<StoredTokens> current = stored;
  AuthState state = auth_state::Start{};
  if (stored) state = auth_state::Tokens{stored->access_token, stored->refresh_token};

  for (uint32_t step = 0;;) {
    // Tested before counting, so steps 1 to 10 run and an eleventh ends in the error. Success
    // takes a step of its own: user info that arrives in step 9 is returned in step 10, but in
    // step 10 it comes too late.
    if (step >= kAuthFlowMaxSteps) co_return Err(AuthFlowError(AuthFlowError::InfiniteAuthLoop{}));
    ++step;
    if (std::holds_alternative<auth_state::Start>(state)) {
      auto next = co_await provider->authenticate(ctx, prompt);
      if (!next) co_return Err(AuthFlowError(std::move(next.error())));
      state = std::move(*next);
    } else if (std::holds_alternative<auth_state::Refresh>(state)) {
      // Nothing to renew with, so the run falls back to a full sign-in. The detour still uses up a
      // step.
      if (!current || !current->refresh_token) {
        state = auth_state::Start{};
        continue;
      }
      auto next = co_await provider->refresh(ctx, *current->refresh_token);
      if (!next) co_return Err(AuthFlowError(std::move(next.error())));
      state = std::move(*next);
    } else if (auto* tokens = std::get_if<auth_state::Tokens>(&state)) {
      // Replaces both tokens, so after a renewal that brings no refresh token the old one is gone
      // and the next refusal means a full sign-in. The copy also outlives `tokens`, which points
      // into the state assigned below.
      current = StoredTokens{tokens->access_token, tokens->refresh_token};
      auto next = co_await provider->fetch_user_info(ctx, current->access_token);
      if (next) {
        state = std::move(*next);
      } else if (is_refused_token_error(next.error())) {
        // With saved tokens the usual renewal is: fetch refused in step 1, refresh in step 2,
        // fetch again in step 3, result in step 4.
        state = auth_state::Refresh{};
      } else {
        co_return Err(AuthFlowError(std::move(next.error())));
      }
    } else {
      auto& success = std::get<auth_state::Success>(state);
      // Happens when a provider answers Success straight from `authenticate` and no tokens were
      // stored: there is no access token to return.
      if (!current) co_return Err(AuthFlowError(AuthFlowError::MissingAuthResultData{}));
      co_return SignInResult{current->access_token, current->refresh_token,
                             std::move(success.user_info)};
    }
  }
}

}  // namespace korvel
