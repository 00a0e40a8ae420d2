#pragma once
// The handlers the command loop hands work to: they spawn jobs (install,
// launch, sign-in, local creation, catalog fetches, Java resolution, version
// lists, self-update) and apply those jobs' reports. Each virtual holds the
// backend's own behaviour; tests override one to watch or replace it, and
// set a flow to replace a job's body. The definitions live in one file per
// job kind (`install_handlers.cpp`, `launch_handlers.cpp`, ...), each
// including the job it spawns.

#include <asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <string>

#include "backend/job_flows.hpp"
#include "backend/loop_context.hpp"

namespace korvel {

class BackendHandlers {
 public:
  virtual ~BackendHandlers() = default;

  // Jobs and requests the UI starts.
  virtual void handle_install(LoopContext& ctx, const backend_command::Install& cmd);
  virtual void handle_cancel_operation(LoopContext& ctx, const std::string& instance);
  virtual void handle_retry_local_create(LoopContext& ctx, const std::string& instance);
  virtual void handle_launch(LoopContext& ctx, const std::string& instance,
                             const std::optional<AccountRef>& account, bool after_install,
                             const std::optional<LaunchPreparation>& preparation);
  virtual void stop_instance(LoopContext& ctx, const std::string& instance);
  virtual void handle_add_account(LoopContext& ctx, const AuthProviderConfig& provider);
  virtual void handle_java_resolve(LoopContext& ctx, const std::string& instance);
  virtual void handle_create_local(LoopContext& ctx,
                                   const backend_command::CreateLocalInstance& cmd);
  virtual void cancel_authentication(LoopContext& ctx);
  virtual Task<void> apply_optional_mods(LoopContext& ctx,
                                         const backend_command::SetOptionalModSet& cmd);
  virtual void spawn_game_versions_fetch(LoopContext& ctx);
  virtual void spawn_loader_versions_fetch(LoopContext& ctx,
                                           const backend_command::LoadLoaderVersions& cmd);

  // Catalogs and self-update.
  virtual void refresh_catalog(LoopContext& ctx, const Url& url);
  virtual void handle_catalog_fetched(LoopContext& ctx, job_event::CatalogFetched event);
  // Spawns the self-update's job (if any) on `executor`.
  virtual void start_self_update(const asio::any_io_executor& executor,
                                 const std::shared_ptr<HttpClient>& http,
                                 const EventSender& events);
  // Starts the launcher again and ends this process; returns only on failure.
  virtual Result<void, IoError> restart_launcher();

  // The jobs' bodies; empty ones run the backend's own (`install_instance`,
  // `launch_instance`, `add_account_sign_in`, `create_local_instance`).
  InstallFlow install_flow;
  LaunchJob launch_job;
  AddAccountFlow add_account_flow;
  LocalCreateFlow create_local;

 private:
  // Records the creation `request` under `key` as a running operation and
  // spawns its job.
  void start_local_create(LoopContext& ctx, const std::string& key,
                          const LocalCreateRequest& request);
};

std::shared_ptr<BackendHandlers> default_command_handlers();

}  // namespace korvel
