#pragma once
// Signing the instance's account in before a launch or an install: the
// saved account is confirmed with its provider, or, when the provider
// cannot be reached, used as saved.

#include <memory>
#include <optional>
#include <string>

#include "auth/auth_prompt_callback.hpp"
#include "auth/flow.hpp"
#include "backend/job_event.hpp"
#include "backend/launch_errors.hpp"
#include "bridge/commands.hpp"
#include "instance/auth_provider_config.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

struct SignInRequest {
  AuthProviderConfig provider;
  // The saved tokens and player.
  SignInResult account;
};

struct LaunchSignIn {
  SignInResult account;
  AuthProviderConfig provider;
  // Present only when the provider gave other tokens or another player than
  // the saved ones: what the account store should keep.
  std::optional<SignInResult> update;
  // The provider confirmed the account in this sign-in.
  bool online = false;
};

// The prompt callbacks of a sign-in for an instance's operation: showing a
// prompt tells the UI (a prompt for the instance), then the command loop
// (the instance whose sign-in waits for the user); clearing tells both that
// nothing waits. `op` is the operation's id, so the loop takes the report
// only while that operation runs.
class LaunchAuthCallbacks final : public StoredPromptCallback {
 public:
  LaunchAuthCallbacks(std::string instance_id, OpId op, EventSender ui_events,
                      JobSender job_events);

  const std::string& instance_id() const { return instance_id_; }

 private:
  std::string instance_id_;
};

// A provider's time-out, or an HTTP-client error that is a connection
// failure, a time-out or status 524: the auth server cannot be reached.
bool is_auth_network_failure(const AuthFlowError& error);

// An offline account is used as saved without asking anything. Otherwise the
// step loop starts from the saved tokens; on a network failure the prompt
// is cleared, a warning notice sent and the saved account used offline.
// Every other failure is `LaunchError::Auth`, with nothing shown.
Task<Result<LaunchSignIn, LaunchError>> sign_in_for_launch(SignInRequest request, HttpClient client,
                                                           AuthPromptCallbackPtr prompt,
                                                           EventSender ui_events,
                                                           AuthServices services);

// The same with the provider built already (not used for offline accounts).
Task<Result<LaunchSignIn, LaunchError>> sign_in_for_launch_with(
    std::unique_ptr<AuthProvider> provider, SignInRequest request, HttpClient client,
    AuthPromptCallbackPtr prompt, EventSender ui_events);

}  // namespace korvel
