#pragma once
// The commands and job events that the command loop handles itself, grouped
// by what they touch: instances and backends (instance_commands.cpp),
// accounts (account_commands.cpp), launcher and per-instance settings
// (settings_commands.cpp), the data directory (data_commands.cpp) and the
// jobs' reports (job_events.cpp). command_dispatch.cpp routes each kind to
// one of these or to a handler.

#include <filesystem>
#include <optional>
#include <string>

#include "backend/backend_handlers.hpp"
#include "backend/operations.hpp"
#include "instance/instance_user_settings.hpp"

namespace korvel {

// One route per kind: a kind without a route does not build.
Task<void> dispatch_command(LoopContext& ctx, BackendHandlers& handlers, BackendCommand command);
Task<void> dispatch_job_event(LoopContext& ctx, BackendHandlers& handlers, JobEvent event);

void publish(LoopContext& ctx);

// -- Instances and backends (instance_commands.cpp) --------------------------

// Reloads local instances, refreshes every catalog and publishes.
Task<void> reload_local_instances(LoopContext& ctx, BackendHandlers& handlers);

// The local record of an instance, creating a pending one for an instance
// that only a fetched catalog offers (in a directory no record or local
// creation uses). A local creation in progress gives a pending record of
// its directory that is not stored.
Task<Result<LocalInstance, GeneralError>> find_instance_entry(BackendState& state,
                                                              const std::string& handle);

// `<data>/instances/<id>`.
std::filesystem::path instance_dir_of(const BackendState& state, const std::string& id);

Task<void> delete_instance(LoopContext& ctx, const std::string& handle);
Task<void> add_backend(LoopContext& ctx, BackendHandlers& handlers, const Url& url);
Task<void> remove_backend(LoopContext& ctx, const Url& url);
void set_launch_after_install(LoopContext& ctx, const backend_command::SetLaunchAfterInstall& cmd);

// -- Accounts (account_commands.cpp) -----------------------------------------

Task<void> add_offline_account(LoopContext& ctx, const std::string& nickname);
Task<void> remove_account(LoopContext& ctx, const AccountRef& ref);
Task<void> select_account(LoopContext& ctx, const backend_command::SelectAccount& cmd);
Task<void> set_account_override(LoopContext& ctx, const backend_command::SetAccountOverride& cmd);

// -- Launcher and per-instance settings (settings_commands.cpp) --------------

// Writes an instance's settings.json, and makes the next card build read it
// whatever the new file's identity.
Task<Result<void, IoError>> save_instance_settings(const BackendState& state,
                                                   const std::string& instance_id,
                                                   InstanceUserSettings settings);

// Finds the instance, reads its settings, applies `change` and writes them.
template <class F>
Task<Result<void, GeneralError>> update_instance_settings(BackendState& state,
                                                          const std::string& handle, F change) {
  auto entry = co_await find_instance_entry(state, handle);
  if (!entry) co_return Err(entry.error());
  auto settings = co_await read_instance_settings(instance_dir_of(state, entry->id));
  if (!settings) co_return Err(general_error_from(settings.error()));
  change(*settings);
  auto written = co_await save_instance_settings(state, entry->id, std::move(*settings));
  if (!written) co_return Err(general_error_from(written.error()));
  co_return Result<void, GeneralError>{};
}

Task<void> save_settings(LoopContext& ctx, const backend_command::SaveSettings& cmd);
Task<void> set_memory(LoopContext& ctx, const backend_command::SetMemory& cmd);
Task<void> set_jvm_options(LoopContext& ctx, const backend_command::SetJvmOptions& cmd);
Task<void> set_gc_preset(LoopContext& ctx, const backend_command::SetGcPreset& cmd);
Task<void> set_java_path(LoopContext& ctx, const backend_command::SetJavaPath& cmd);
Task<void> set_native_glfw(LoopContext& ctx, const backend_command::SetNativeGlfw& cmd);

// -- The data directory (data_commands.cpp) ----------------------------------

Task<void> delete_all_data(LoopContext& ctx, BackendHandlers& handlers);

// -- Job reports (job_events.cpp) --------------------------------------------

void set_instance_tasks(LoopContext& ctx, job_event::InstanceTasks ev);
void mark_game_running(LoopContext& ctx, job_event::GameStarted ev);
void report_game_exit(LoopContext& ctx, job_event::GameExited ev);
void auth_cancelled(LoopContext& ctx);
void set_auth_prompt_instance(LoopContext& ctx, job_event::AuthPromptInstance ev);
Task<void> job_finished(LoopContext& ctx, BackendHandlers& handlers, job_event::JobFinished ev);
Task<void> account_refreshed(LoopContext& ctx, job_event::AccountRefreshed ev);
Task<void> auth_finished(LoopContext& ctx, job_event::AuthFinished ev);
Task<void> java_resolved(LoopContext& ctx, job_event::JavaResolved ev);

}  // namespace korvel
