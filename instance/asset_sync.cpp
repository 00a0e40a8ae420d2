/*
 * Turns the asset indexes of a set of versions into file check tasks. For each version that has an
 * index, the index is read from disk if its file checks, or else downloaded and stored, and its
 * objects then become tasks. Both public functions go through plan_assets and differ only in
 * whether files laid out by name are planned too. Only the indexes are fetched here, and the first
 * failure ends the plan.
 */
#include "instance/asset_sync.hpp"

#include <utility>

#include "instance/assets.hpp"
#include "instance/mod_sync.hpp"
#include "instance/sync_routines.hpp"
#include "utils/file_check.hpp"
#include "utils/json_file.hpp"

namespace korvel {

namespace {

// The index of `index`, current on disk: read when its file checks,
// otherwise fetched and stored first.
Task<Result<AssetsMetadata, AssetsMetadataError>> current_index(const AssetIndex& index,
                                                                const HttpClient& client,
                                                                const SyncContext& context) {
  auto check = asset_index_check_task(index, context.root);
  if (!check) co_return Err(AssetsMetadataError(AssetsMetadataError::IndexId{index.id}));
  // Copied out now because the check is moved into the verification below, and the path is still
  // needed for reading or saving.
  auto target = check->path;

  auto current = co_await verify_file_size_sha1(std::move(*check));
  if (!current) co_return Err(AssetsMetadataError(DownloadCheckError(std::move(current.error()))));

  // The file has the expected size and hash, so no request is made. If it still cannot be read as
  // an index, that is an error and not a reason to download it again.
  if (*current) {
    auto read = co_await read_json<AssetsMetadata>(target);
    if (!read) co_return Err(AssetsMetadataError(std::move(read.error())));
    co_return std::move(*read);
  }
  auto fetched = co_await fetch_json_and_save<AssetsMetadata>(client, index.url, target);
  if (!fetched) {
    // HTTP and I/O failures are rewrapped as the matching kinds of AssetsMetadataError, and
    // anything else is passed on whole. The pointers look into `error`, so it is moved only after
    // both tests have failed.
    auto& error = fetched.error();
    if (const auto* http = error.get<FetchJsonError::Http>()) {
      co_return Err(AssetsMetadataError(http->value));
    }
    if (const auto* io = error.get<FetchJsonError::Io>()) {
      co_return Err(AssetsMetadataError(JsonWriteError(io->value)));
    }
    co_return Err(AssetsMetadataError(std::move(error)));
  }
  co_return std::move(*fetched);
}

Task<Result<AssetPlan, AssetsMetadataError>> plan_assets(
    const std::vector<VersionMetadata>& versions, const Url& resources_url_base,
    const HttpClient& client, const SyncContext& context, bool with_tree) {
  AssetPlan plan;
  for (const auto& version : versions) {
    // A version without an asset index adds nothing to the plan and is not an error.
    if (!version.asset_index) continue;
    const AssetIndex& index = *version.asset_index;
    auto metadata = co_await current_index(index, client, context);
    if (!metadata) co_return Err(std::move(metadata.error()));

    auto objects = asset_object_download_tasks(metadata->objects, context.root, resources_url_base,
                                               context.force);
    if (!objects) co_return Err(std::move(objects.error()));
    append_moved(plan.objects, *objects);

    // Objects are planned for every index, but the tree only on request and only for an index
    // whose by_name() holds.
    if (!with_tree || !metadata->by_name()) continue;
    // The id passed the index file's test, so it names one directory.
    std::vector<std::filesystem::path> dirs{*asset_virtual_dir(context.root, index.id)};
    // Such an index gets a second target directory, inside the game directory, in addition to its
    // virtual one.
    if (metadata->map_to_resources) dirs.push_back(sync_game_dir(context) / "resources");
    auto tree = asset_tree_files(metadata->objects, context.root, resources_url_base, dirs);
    if (!tree) co_return Err(std::move(tree.error()));
    append_moved(plan.tree, *tree);
  }
  co_return plan;
}

}  // namespace

Task<Result<std::vector<FileCheckTask>, AssetsMetadataError>> plan_asset_tasks(
    const std::vector<VersionMetadata>& versions, const Url& resources_url_base,
    const HttpClient& client, const SyncContext& context) {
  // With the tree turned off, the plan holds nothing but the objects, so returning them alone
  // loses nothing.
  auto plan = co_await plan_assets(versions, resources_url_base, client, context, false);
  if (!plan) co_return Err(std::move(plan.error()));
  co_return std::move(plan->objects);
}

Task<Result<AssetPlan, AssetsMetadataError>> plan_instance_assets(
    const std::vector<VersionMetadata>& versions, const Url& resources_url_base,
    const HttpClient& client, const SyncContext& context) {
  co_return co_await plan_assets(versions, resources_url_base, client, context, true);
}

}  // namespace korvel
