#pragma once
// The handlers the backend itself provides. Each override replaces a
// default of `CommandHandlers` that only logs; the rest stay defaults until
// they are built.

#include <functional>
#include <optional>
#include <string>

#include "backend/account_choice.hpp"
#include "backend/handlers.hpp"
#include "backend/install/install_job.hpp"
#include "backend/job_spawn.hpp"

namespace korvel {

// The install flow an install job awaits; tests hold or fail it.
using InstallFlow = std::function<Task<Result<InstallOutcome, GeneralError>>(InstallRequest)>;

// The install flow's input for `key` with the instance's saved Java path and
// optional set choices. `account` only for an install of an instance that
// requires a provider.
InstallRequest build_install_context(const LoopContext& ctx, std::string key, bool for_launch,
                                     bool force, TaskReporter tasks,
                                     std::optional<LaunchAccount> account);

// Awaits the flow and reports it as one `JobFinished` (a failure as its whole
// chain), unless the job was aborted meanwhile.
Task<void> install_job(InstallFlow flow, InstallRequest request, std::string key, OpId op,
                       JobSender jobs, AbortFlag aborted);

class BackendHandlers : public CommandHandlers {
 public:
  void handle_install(LoopContext& ctx, const backend_command::Install& cmd) override;
  void handle_java_resolve(LoopContext& ctx, const std::string& instance) override;
  void refresh_catalog(LoopContext& ctx, const Url& url) override;
  void handle_catalog_fetched(LoopContext& ctx, job_event::CatalogFetched event) override;
  void spawn_game_versions_fetch(LoopContext& ctx) override;
  void spawn_loader_versions_fetch(LoopContext& ctx,
                                   const backend_command::LoadLoaderVersions& cmd) override;

  InstallFlow install_flow = install_instance;
};

}  // namespace korvel
