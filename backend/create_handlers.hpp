#pragma once
// The local-create job and the removal of what a cancelled creation left.

#include <filesystem>
#include <string>

#include "backend/install/local_create_job.hpp"
#include "backend/job_flows.hpp"
#include "backend/job_spawn.hpp"

namespace korvel {

// Awaits the creation and reports it as one `JobFinished` under the job's
// handle and `op` (a failure as its whole chain), unless the job was
// aborted meanwhile.
Task<void> local_create_job(LocalCreateFlow flow, LocalCreateJob job, OpId op, AbortFlag aborted);

// Deletes `<data>/instances/<instance_id>` with everything in it; a missing
// directory is left alone, a failed deletion logged once at warn.
Task<void> remove_partial_instance_dir(std::filesystem::path data_dir, std::string instance_id);

}  // namespace korvel
