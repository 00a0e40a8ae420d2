#pragma once
// The handlers the backend itself provides. Each override replaces a
// default of `CommandHandlers` that only logs; the rest stay defaults until
// they are built.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "backend/account_choice.hpp"
#include "backend/handlers.hpp"
#include "backend/install/install_job.hpp"
#include "backend/install/local_create.hpp"
#include "backend/job_spawn.hpp"
#include "backend/launch/launch_job.hpp"

namespace korvel {

// The install flow an install job awaits; tests hold or fail it.
using InstallFlow = std::function<Task<Result<InstallOutcome, GeneralError>>(InstallRequest)>;

// The install flow's input for `key` with the instance's saved Java path and
// optional set choices. `account` only for an install of an instance that
// requires a provider.
InstallRequest build_install_context(const LoopContext& ctx, std::string key, bool for_launch,
                                     bool force, TaskReporter tasks,
                                     std::optional<LaunchAccount> account);

// Reports an install's or a creation's end as one `JobFinished` under `key`
// and `op`, a failure as its whole chain.
void send_job_finished(const JobSender& jobs, std::string key, OpId op,
                       Result<InstallOutcome, GeneralError> outcome);

// Awaits the flow and reports it with `send_job_finished`, unless the job
// was aborted meanwhile.
Task<void> install_job(InstallFlow flow, InstallRequest request, std::string key, OpId op,
                       JobSender jobs, AbortFlag aborted);

// The sign-in steps of adding an account; tests hold or fail them.
using AddAccountFlow = std::function<Task<Result<SignInResult, AuthFlowError>>(
    AuthProviderConfig, AuthServices, HttpClient, AuthPromptCallbackPtr)>;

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

// The whole local creation a local-create job awaits; tests replace it.
using LocalCreateFlow = std::function<Task<Result<InstallOutcome, GeneralError>>(LocalCreateJob)>;

// Awaits the creation and reports it as one `JobFinished` under the job's
// handle and `op` (a failure as its whole chain), unless the job was
// aborted meanwhile.
Task<void> local_create_job(LocalCreateFlow flow, LocalCreateJob job, OpId op, AbortFlag aborted);

// Deletes `<data>/instances/<instance_id>` with everything in it; a missing
// directory is left alone, a failed deletion logged once at warn.
Task<void> remove_partial_instance_dir(std::filesystem::path data_dir, std::string instance_id);

class BackendHandlers : public CommandHandlers {
 public:
  void handle_install(LoopContext& ctx, const backend_command::Install& cmd) override;
  void handle_launch(LoopContext& ctx, const std::string& instance,
                     const std::optional<AccountRef>& account, bool after_install,
                     const std::optional<LaunchPreparation>& preparation) override;
  void stop_instance(LoopContext& ctx, const std::string& instance) override;
  void handle_add_account(LoopContext& ctx, const AuthProviderConfig& provider) override;
  void cancel_authentication(LoopContext& ctx) override;
  void handle_cancel_operation(LoopContext& ctx, const std::string& instance) override;
  void handle_create_local(LoopContext& ctx,
                           const backend_command::CreateLocalInstance& cmd) override;
  void handle_retry_local_create(LoopContext& ctx, const std::string& instance) override;
  void handle_java_resolve(LoopContext& ctx, const std::string& instance) override;
  void refresh_catalog(LoopContext& ctx, const Url& url) override;
  void handle_catalog_fetched(LoopContext& ctx, job_event::CatalogFetched event) override;
  void spawn_game_versions_fetch(LoopContext& ctx) override;
  void spawn_loader_versions_fetch(LoopContext& ctx,
                                   const backend_command::LoadLoaderVersions& cmd) override;

  InstallFlow install_flow = install_instance;
  LaunchJob launch_job = launch_instance;
  AddAccountFlow add_account_flow = add_account_sign_in;
  LocalCreateFlow create_local = [](LocalCreateJob job) {
    return create_local_instance(std::move(job));
  };

 private:
  // Records the creation `request` under `key` as a running operation and
  // spawns its job.
  void start_local_create(LoopContext& ctx, const std::string& key,
                          const LocalCreateRequest& request);
};

}  // namespace korvel
