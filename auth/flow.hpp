#pragma once
// Signing a player in: the provider interface every sign-in service
// implements, the settings the providers share, and the step driver.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "auth/auth_errors.hpp"
#include "auth/auth_prompt_callback.hpp"
#include "auth/user_info.hpp"
#include "instance/auth_provider_config.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// The state of a sign-in; every provider operation returns the next one.
namespace auth_state {
struct Start {
  bool operator==(const Start&) const = default;
};
struct Refresh {
  bool operator==(const Refresh&) const = default;
};
struct Tokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  bool operator==(const Tokens&) const = default;
};
struct Success {
  UserInfo user_info;
  bool operator==(const Success&) const = default;
};
}  // namespace auth_state

using AuthState =
    std::variant<auth_state::Start, auth_state::Refresh, auth_state::Tokens, auth_state::Success>;

using AuthResult = Result<AuthState, AuthProviderError>;

// Wall clock and pauses of the sign-in waits; tests supply a fake one.
class AuthClock {
 public:
  virtual ~AuthClock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
  virtual Task<void> sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock: system time and asio timers.
std::shared_ptr<AuthClock> system_auth_clock();

// Where the sign-in services are and the protocol constants they need.
// Production values by default; tests point the addresses at 127.0.0.1.
struct AuthServices {
  // The launcher's registered public client id (16 hexadecimal digits).
  std::string microsoft_client_id;
  Url microsoft_device_code_url;
  Url microsoft_token_url;
  // The Xbox Live site name, also the host inside the OAuth scope.
  std::string xbox_site_name;
  std::string xbox_relying_party;
  std::string game_relying_party;
  Url xbox_user_auth_url;
  Url xsts_authorize_url;
  Url game_login_url;
  Url game_profile_url;

  Url elyby_authorize_url;
  Url elyby_token_url;
  Url elyby_info_url;
  Url elyby_success_url;
  // The authentication server that the authlib-injector agent uses.
  Url elyby_authlib_url;
  // The wait for the browser's callback connection.
  std::chrono::milliseconds elyby_callback_wait{120'000};
  // An accepted callback connection that sends no complete request is
  // dropped after this long.
  std::chrono::milliseconds elyby_connection_idle{30'000};

  // Host of the Telegram deep link.
  std::string telegram_link_host;

  std::shared_ptr<AuthClock> clock;
  // Opens an address with the system's default handler; false on failure.
  // Only http and https addresses reach it.
  std::function<bool(const Url&)> open_url;

  static AuthServices production();
  // The production services with every address below `base`, laid out as
  // one stand-in server of them all serves them (the loopback test world).
  static AuthServices served_below(const Url& base);
};

// Opens `url` through `services.open_url` when it is http or https; anything
// else is never opened. Failures are ignored.
void open_link(const AuthServices& services, const std::string& url);

// One sign-in service. Used through an owned heap object for one sign-in
// run; `ctx` must outlive every operation, and dropping an operation's
// awaitable cancels whatever it waits on.
class AuthProvider {
 public:
  virtual ~AuthProvider() = default;
  virtual Task<AuthResult> authenticate(const HttpClient& ctx, AuthPromptCallbackPtr prompt) = 0;
  virtual Task<AuthResult> refresh(const HttpClient& ctx, std::string refresh_token) = 0;
  virtual Task<AuthResult> fetch_user_info(const HttpClient& ctx, std::string access_token) = 0;
  // The authentication server for the authlib-injector agent at launch.
  virtual std::optional<std::string> authlib_url() const = 0;
};

// Services are passed by whoever builds the sign-in, so runs with different
// services (two tests, or a test beside the real ones) never meet.
std::unique_ptr<AuthProvider> build_auth_provider(const AuthProviderConfig& config,
                                                  const AuthServices& services);

std::optional<std::string> auth_provider_authlib_url(const AuthProviderConfig& config,
                                                     const AuthServices& services);

struct StoredTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
};

struct SignInResult {
  std::string access_token;
  std::optional<std::string> refresh_token;
  UserInfo user_info;
};

inline constexpr uint32_t kAuthFlowMaxSteps = 10;

// Runs the provider's operations one step at a time until the player is
// known. Cancel by cancelling the awaitable (e.g. racing it with a signal).
// The provider keeps its own copy of `services`, taken when the run starts.
Task<Result<SignInResult, AuthFlowError>> run_auth_flow(AuthProviderConfig config,
                                                        const AuthServices& services,
                                                        const HttpClient& ctx,
                                                        AuthPromptCallbackPtr prompt,
                                                        std::optional<StoredTokens> stored);

// The same with a provider built already.
Task<Result<SignInResult, AuthFlowError>> run_auth_flow_with(std::unique_ptr<AuthProvider> provider,
                                                             const HttpClient& ctx,
                                                             AuthPromptCallbackPtr prompt,
                                                             std::optional<StoredTokens> stored);

// The HTTP client's error that a provider's HTTP variant wraps; none for
// every other variant.
const HttpError* provider_http_error(const AuthProviderError& error);

// True when the provider error is an HTTP status from 400 to 499 (a refused
// access token).
bool is_refused_token_error(const AuthProviderError& error);

}  // namespace korvel
