#include "instance/assets.hpp"

#include "utils/logging.hpp"
#include "utils/paths.hpp"

namespace korvel {

namespace {

bool usable_segment(std::string_view id) {
  return !id.empty() && id != "." && id != ".." &&
         id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool usable_hash(std::string_view hash) {
  if (hash.size() < 2) return false;
  for (char c : hash) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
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
  std::vector<FileCheckTask> tasks;
  tasks.reserve(objects.size());
  for (const auto& [name, object] : objects) {
    const std::string& hash = object.hash;
    if (!usable_hash(hash)) {
      log_warn("instance::assets", "Skipping asset {} with unusable hash {:?}", name, hash);
      continue;
    }
    auto url = base_url.join(asset_object_url_ref(hash));
    if (!url) return Err(AssetsMetadataError(std::move(url.error())));
    auto path = safe_join(base, asset_object_rel_path(hash));
    if (!path) continue;  // cannot happen for an alphanumeric hash
    std::optional<std::string> sha1;
    if (with_sha1) sha1 = hash;
    tasks.push_back(FileCheckTask{object.size, std::move(*url), std::move(*path), std::move(sha1)});
  }
  return tasks;
}

}  // namespace korvel
