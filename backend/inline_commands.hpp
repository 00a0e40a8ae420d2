#pragma once
// The commands and job events that the command loop handles itself.

#include <string>

#include "backend/handlers.hpp"

namespace korvel {

Task<void> dispatch_command(LoopContext& ctx, CommandHandlers& handlers, BackendCommand command);
Task<void> dispatch_job_event(LoopContext& ctx, CommandHandlers& handlers, JobEvent event);

// Reloads local instances, refreshes every catalog and publishes.
Task<void> reload_local_instances(LoopContext& ctx, CommandHandlers& handlers);

// The local record of an instance, creating a pending one for an instance
// that only a fetched catalog offers.
Task<Result<LocalInstance, GeneralError>> find_instance_entry(BackendState& state,
                                                              const std::string& handle);

// `<data>/instances/<id>`.
std::filesystem::path instance_dir_of(const BackendState& state, const std::string& id);

}  // namespace korvel
