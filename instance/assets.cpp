#include "instance/assets.hpp"

#include "utils/json.hpp"
#include "utils/json_url.hpp"
#include "utils/paths.hpp"

template <>
struct korvel::json::Record<korvel::ObjectData> {
  static constexpr std::string_view name = "ObjectData";
  static constexpr auto fields = std::tuple{json::required("hash", &ObjectData::hash),
                                            json::defaulted("size", &ObjectData::size)};
};

namespace korvel {
// An asset index names thousands of objects. Room for them is made from the
// bytes left (every entry takes more than 64), which spares the map the
// rehashing while it grows; the form read and written is the plain map's.
struct AssetObjectsCodec {
  using Map = std::unordered_map<std::string, ObjectData>;
  static bool read(json::Reader& r, Map& out) {
    out.reserve((r.input().size() - r.offset()) / 64);
    return json::Codec<Map>::read(r, out);
  }
  static void write(json::Writer& w, const Map& objects) { json::Codec<Map>::write(w, objects); }
};
}  // namespace korvel

template <>
struct korvel::json::Record<korvel::AssetsMetadata> {
  static constexpr std::string_view name = "AssetsMetadata";
  static constexpr auto fields =
      std::tuple{json::required("objects", &AssetsMetadata::objects).with<AssetObjectsCodec>()};
};

KORVEL_JSON_DEFINE_CODEC(korvel::ObjectData, json::RecordCodec<korvel::ObjectData>)
KORVEL_JSON_DEFINE_CODEC(korvel::AssetsMetadata, json::RecordCodec<korvel::AssetsMetadata>)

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
