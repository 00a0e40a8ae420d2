#include "instance/assets.hpp"

#include "utils/paths.hpp"

namespace korvel {

namespace {

bool usable_segment(std::string_view id) {
  return !id.empty() && id != "." && id != ".." &&
         id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> asset_index_file_path(const std::filesystem::path& base,
                                                           std::string_view id) {
  if (!usable_segment(id)) return std::nullopt;
  auto path = safe_join(base, asset_index_path("assets", id));
  if (!path) return std::nullopt;
  return std::move(*path);
}

std::optional<FileCheckTask> asset_index_check_task(const AssetIndex& index,
                                                    const std::filesystem::path& base) {
  auto path = asset_index_file_path(base, index.id);
  if (!path) return std::nullopt;
  return FileCheckTask{std::nullopt, index.url, std::move(*path), index.sha1};
}

Result<AssetsMetadata, JsonError> de_assets_metadata(std::string_view bytes) {
  return json_read<AssetsMetadata>(bytes);
}

Result<std::vector<FileCheckTask>, AssetsMetadataError> asset_object_download_tasks(
    const std::unordered_map<std::string, ObjectData>& objects, const std::filesystem::path& base,
    const Url& base_url, bool with_sha1) {
  auto tasks = asset_object_tasks(objects, base, base_url, with_sha1);
  if (!tasks) return Err(AssetsMetadataError(std::move(tasks.error())));
  return std::move(*tasks);
}

}  // namespace korvel
