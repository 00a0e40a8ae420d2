#pragma once
// The asset stage of an instance's file sync: each version's asset index is
// made current on disk (fetched and stored at once when it is missing or
// stale, since its objects can only be planned from its contents), then
// every object it lists becomes a check task.

#include <vector>

#include "instance/assets.hpp"
#include "instance/assets_metadata_errors.hpp"
#include "instance/sync_plan.hpp"
#include "instance/version_metadata.hpp"
#include "utils/error.hpp"
#include "utils/file_tasks.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

// The object tasks of every version that names an asset index, in version
// order (a repeated index gives its tasks again). Objects carry their hash
// only when the sync is forced; otherwise their size alone is checked. The
// first error ends the stage; indexes stored before it stay.
Task<Result<std::vector<FileCheckTask>, AssetsMetadataError>> plan_asset_tasks(
    const std::vector<VersionMetadata>& versions, const Url& resources_url_base,
    const HttpClient& client, const SyncContext& context);

struct AssetPlan {
  std::vector<FileCheckTask> objects;
  // The files of the indexes that old games read by name: below
  // assets/virtual/<id> for a "virtual" or "map_to_resources" index, and
  // below the game directory's "resources" for the latter.
  std::vector<AssetTreeFile> tree;
};

// The same stage for an instance's install: the objects, and the files the
// install lays out from them once they are in the store.
Task<Result<AssetPlan, AssetsMetadataError>> plan_instance_assets(
    const std::vector<VersionMetadata>& versions, const Url& resources_url_base,
    const HttpClient& client, const SyncContext& context);

}  // namespace korvel
