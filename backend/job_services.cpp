/*
 * Takes the job's view of the loop's records by copying four pieces of the state into a new
 * LoopSnapshot, handed out as a pointer to const. The special members of both structs are
 * defaulted here, so their bodies are compiled in this one place.
 */
#include "backend/job_services.hpp"

#include "backend/operations.hpp"

namespace korvel {

JobServices::JobServices() = default;
JobServices::JobServices(const JobServices&) = default;
JobServices::JobServices(JobServices&&) noexcept = default;
JobServices& JobServices::operator=(const JobServices&) = default;
JobServices& JobServices::operator=(JobServices&&) noexcept = default;
JobServices::~JobServices() = default;

LoopSnapshot::LoopSnapshot() = default;
LoopSnapshot::LoopSnapshot(const LoopSnapshot&) = default;
LoopSnapshot::LoopSnapshot(LoopSnapshot&&) noexcept = default;
LoopSnapshot& LoopSnapshot::operator=(const LoopSnapshot&) = default;
LoopSnapshot& LoopSnapshot::operator=(LoopSnapshot&&) noexcept = default;
LoopSnapshot::~LoopSnapshot() = default;

std::shared_ptr<const LoopSnapshot> snapshot_of(const BackendState& state) {
  auto snapshot = std::make_shared<LoopSnapshot>();
  snapshot->data_dir = state.data_dir;
  snapshot->local_instances = state.storage.instances;
  // Worked out from the whole state at this moment; names reserved later do not reach a job
  // already started.
  snapshot->reserved_ids = reserved_instance_dirs(state);
  snapshot->catalogs = state.catalogs;
  return snapshot;
}

}  // namespace korvel
