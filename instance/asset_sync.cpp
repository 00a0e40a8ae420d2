#include "instance/asset_sync.hpp"

#include <utility>

#include "instance/assets.hpp"
#include "utils/file_check.hpp"
#include "utils/json_file.hpp"

namespace korvel {

Task<Result<std::vector<FileCheckTask>, AssetsMetadataError>> plan_asset_tasks(
    const std::vector<VersionMetadata>& versions, const Url& resources_url_base,
    const HttpClient& client, const SyncContext& context) {
  std::vector<FileCheckTask> tasks;
  for (const auto& version : versions) {
    if (!version.asset_index) continue;
    const AssetIndex& index = *version.asset_index;
    auto check = asset_index_check_task(index, context.root);
    if (!check) co_return Err(AssetsMetadataError(AssetsMetadataError::IndexId{index.id}));
    auto target = check->path;

    auto current = co_await verify_file_size_sha1(std::move(*check));
    if (!current)
      co_return Err(AssetsMetadataError(DownloadCheckError(std::move(current.error()))));

    AssetsMetadata metadata;
    if (*current) {
      auto read = co_await read_json<AssetsMetadata>(target);
      if (!read) co_return Err(AssetsMetadataError(std::move(read.error())));
      metadata = std::move(*read);
    } else {
      auto fetched = co_await fetch_json_and_save<AssetsMetadata>(client, index.url, target);
      if (!fetched) {
        auto& error = fetched.error();
        if (const auto* http = error.get<FetchJsonError::Http>()) {
          co_return Err(AssetsMetadataError(http->value));
        }
        if (const auto* io = error.get<FetchJsonError::Io>()) {
          co_return Err(AssetsMetadataError(JsonWriteError(io->value)));
        }
        co_return Err(AssetsMetadataError(std::move(error)));
      }
      metadata = std::move(*fetched);
    }

    auto objects = asset_object_download_tasks(metadata.objects, context.root, resources_url_base,
                                               context.force);
    if (!objects) co_return Err(std::move(objects.error()));
    if (tasks.empty()) {
      tasks = std::move(*objects);
    } else {
      tasks.insert(tasks.end(), std::make_move_iterator(objects->begin()),
                   std::make_move_iterator(objects->end()));
    }
  }
  co_return tasks;
}

}  // namespace korvel
