#include "backend/job_services.hpp"

#include "backend/operations.hpp"

namespace korvel {

std::shared_ptr<const LoopSnapshot> snapshot_of(const BackendState& state) {
  auto snapshot = std::make_shared<LoopSnapshot>();
  snapshot->data_dir = state.data_dir;
  snapshot->local_instances = state.storage.instances;
  snapshot->reserved_ids = reserved_instance_dirs(state);
  snapshot->catalogs = state.catalogs;
  return snapshot;
}

}  // namespace korvel
