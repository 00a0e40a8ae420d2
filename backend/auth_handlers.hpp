#pragma once
// The add-account job and what the sign-in handlers hand it: the step
// driver, the cancellation token and the prompt callbacks.

#include <memory>

#include "backend/job_flows.hpp"
#include "backend/job_spawn.hpp"

namespace korvel {

// The step driver from no saved tokens.
Task<Result<SignInResult, AuthFlowError>> add_account_sign_in(AuthProviderConfig config,
                                                              AuthServices services,
                                                              HttpClient client,
                                                              AuthPromptCallbackPtr callbacks);

// Once cancelled, cancelled for good; a wait that starts later ends at
// once. Copies share the token, and releasing one never cancels it.
class CancellationToken {
 public:
  CancellationToken();
  void cancel() const;
  bool is_cancelled() const;
  // Completes once the token is cancelled.
  Task<void> wait() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The state's handle of a sign-in's token: `abort` cancels it.
JobHandle cancel_handle(CancellationToken token);

// The prompt callbacks of adding an account: prompts go to the UI for the
// add-account panel.
class AddAccountCallbacks final : public StoredPromptCallback {
 public:
  explicit AddAccountCallbacks(EventSender ui_events);
};

// Runs the sign-in until it ends or `token` is cancelled, and reports one
// `AuthCancelled` or `AuthFinished` (a failure as its whole chain), unless
// the job was aborted meanwhile.
Task<void> add_account_job(AddAccountFlow flow, AuthProviderConfig config, AuthServices services,
                           HttpClient client, std::shared_ptr<AddAccountCallbacks> callbacks,
                           CancellationToken token, JobSender jobs, AbortFlag aborted);

}  // namespace korvel
