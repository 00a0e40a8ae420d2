#pragma once
// The handlers the command loop hands work to: they spawn jobs (install,
// launch, sign-in, local creation, catalog fetches, Java resolution, version
// lists, self-update) and apply those jobs' reports. Until a handler exists
// the default logs that the request was not handled and does nothing
// (optional mod sets are applied by the default already).

#include <asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <string>

#include "backend/backend_state.hpp"
#include "generate/endpoints.hpp"
#include "utils/java.hpp"
#include "utils/java_installation.hpp"

namespace korvel {

struct LoopContext {
  BackendState& state;
  const EventSender& events;
  const JobSender& jobs;
  // What the sign-ins that handlers start (adding an account, a launch) talk to.
  const AuthServices& auth_services;
  // Where a missing Java runtime is looked up when the instance lists none.
  Url java_vendor_base = default_java_vendor_base_url();
  // Where handlers spawn their jobs: the loop's own executor.
  asio::any_io_executor executor;
  // The game vendor's and the loaders' services (version lists, generation).
  GenerateEndpoints endpoints = GenerateEndpoints::production();
  // Where the Java steps of jobs look for installed runtimes.
  JavaSearchPlaces java_search = host_java_search_places();
};

class CommandHandlers {
 public:
  virtual ~CommandHandlers() = default;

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
};

std::shared_ptr<CommandHandlers> default_command_handlers();

}  // namespace korvel
