#pragma once
// The plan that brings an installed instance in line with its metadata: the
// game's client jar and libraries, the asset objects, the mods and the
// content rules, in that order. Planning changes nothing on disk except the
// asset index files it must read; the install flow carries the plan out.

#include <string_view>

#include "instance/instance_metadata.hpp"
#include "instance/instance_metadata_errors.hpp"
#include "instance/sync_plan.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

inline constexpr std::string_view kInstanceSyncLogTarget = "instance::instance_sync";

// Any stage's failure drops the whole plan. The check list holds one task
// per target: the first one stays, and a later one that expects another
// size or SHA-1 is logged. The mod stage never deletes a path that a
// content rule names.
Task<Result<SyncPlan, InstanceMetadataError>> plan_instance_sync(const InstanceMetadata& metadata,
                                                                 const HttpClient& client,
                                                                 const SyncContext& context);

}  // namespace korvel
