/*
 * Signs the chosen account in before a launch and decides what happens when that fails. An offline
 * account goes straight through with its saved data; for others a provider is built and the auth
 * flow runs with the stored tokens. If the flow fails because the server could not be reached, the
 * launch continues with the saved account and a warning, while any other failure ends it with an
 * error. Prompts raised during the flow go both to the UI and to the job loop.
 */
#include "backend/install/launch_sign_in.hpp"

#include "backend/notices.hpp"
#include "utils/logging.hpp"

namespace korvel {
namespace {

constexpr std::string_view kLogTarget = "launcher_backend::launch";

bool is_unreachable_http(const HttpError& http) {
  // A server that answered was reached, so its status decides alone and the error chain is not
  // searched: 524 counts as unreachable, a 401 or 500 does not.
  if (http.is_status()) return http.status() == 524;
  for (const Error* e : error_chain(http)) {
    if (const auto* h = dynamic_cast<const HttpError*>(e)) {
      if (h->is_connect() || h->is_timeout()) return true;
    } else if (const auto* io = dynamic_cast<const IoError*>(e)) {
      if (io->code() == std::errc::timed_out) return true;
    }
  }
  return false;
}

bool same_account(const SignInResult& a, const SignInResult& b) {
  return a.access_token == b.access_token && a.refresh_token == b.refresh_token &&
         a.user_info == b.user_info;
}

LaunchSignIn saved_offline(SignInRequest request) {
  return LaunchSignIn{std::move(request.account), std::move(request.provider), std::nullopt, false};
}

}  // namespace

// The callbacks capture copies of the id, because the base is initialized first and the id is
// moved into the member only afterwards. Clearing sends the same `op` with no key.
LaunchAuthCallbacks::LaunchAuthCallbacks(std::string instance_id, OpId op, EventSender ui_events,
                                         JobSender job_events)
    : StoredPromptCallback(
          std::nullopt,
          [key = instance_id, op, ui_events, job_events](const AuthPrompt& prompt) {
            send_event(ui_events,
                       backend_event::AuthPromptReceived{AuthTargetInstance{key}, prompt});
            job_events.send(job_event::AuthPromptInstance{key, op});
          },
          [op, ui_events, job_events] {
            send_event(ui_events, backend_event::AuthPromptCleared{});
            job_events.send(job_event::AuthPromptInstance{std::nullopt, op});
          }),
      instance_id_(std::move(instance_id)) {}

// Only errors wrapped as provider errors can qualify. The two sign-in timeouts count as network
// failures even though they carry no HTTP error.
bool is_auth_network_failure(const AuthFlowError& error) {
  const auto* wrapped = error.get<AuthFlowError::AuthProvider>();
  if (!wrapped) return false;
  const AuthProviderError& provider = wrapped->value;
  if (const auto* m = provider.get<AuthProviderError::Microsoft>();
      m && m->value.is<MicrosoftAuthError::AuthTimeout>()) {
    return true;
  }
  if (const auto* e = provider.get<AuthProviderError::ElyBy>();
      e && e->value.is<ElyByAuthError::AuthTimeout>()) {
    return true;
  }
  const HttpError* http = provider_http_error(provider);
  return http && is_unreachable_http(*http);
}

Task<Result<LaunchSignIn, LaunchError>> sign_in_for_launch(SignInRequest request, HttpClient client,
                                                           AuthPromptCallbackPtr prompt,
                                                           EventSender ui_events,
                                                           AuthServices services) {
  if (request.provider.is<OfflineAuthProvider>()) co_return saved_offline(std::move(request));
  auto provider = build_auth_provider(request.provider, services);
  co_return co_await sign_in_for_launch_with(std::move(provider), std::move(request),
                                             std::move(client), std::move(prompt),
                                             std::move(ui_events));
}

Task<Result<LaunchSignIn, LaunchError>> sign_in_for_launch_with(
    std::unique_ptr<AuthProvider> provider, SignInRequest request, HttpClient client,
    AuthPromptCallbackPtr prompt, EventSender ui_events) {
  // A reference into `request`, so the account must not be moved out before the comparison below.
  const SignInResult& saved = request.account;
  // Named first: g++ 12 destroys a braced temporary argument of a
  // coroutine call twice.
  std::optional<StoredTokens> stored = StoredTokens{saved.access_token, saved.refresh_token};
  auto flow = co_await run_auth_flow_with(std::move(provider), client, prompt, std::move(stored));
  if (flow) {
    std::optional<SignInResult> update;
    // An update is filled in only if a token or the user info changed. It is copied here because
    // `flow` is moved from on the next line.
    if (!same_account(*flow, saved)) update = *flow;
    co_return LaunchSignIn{std::move(*flow), std::move(request.provider), std::move(update), true};
  }
  if (!is_auth_network_failure(flow.error())) {
    co_return Err(LaunchError(LaunchError::Auth{std::move(flow.error())}));
  }
  log_warn(kLogTarget,
           "Online auth failed due to network error; falling back to stored account data: {:#}",
           flow.error());
  // A prompt still on screen would ask for a sign-in that is no longer awaited.
  if (prompt) co_await prompt->clear_prompt();
  send_notice(ui_events, NotificationSeverity::Warning,
              "Не удалось связаться с сервером аутентификации. Запуск с сохранёнными данными "
              "аккаунта.",
              "Could not reach the auth server. Launching with saved account data instead.");
  co_return saved_offline(std::move(request));
}

}  // namespace korvel
