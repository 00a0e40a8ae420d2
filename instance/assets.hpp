#pragma once
// The asset index of a version: where its file lives, the task that fetches
// it, its reader, and the file check tasks of the objects it names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "instance/assets_metadata_errors.hpp"
#include "instance/version_metadata.hpp"
#include "utils/error.hpp"
#include "utils/file_tasks.hpp"
#include "utils/json_url.hpp"

namespace korvel {

struct ObjectData {
  std::string hash;  // SHA-1; also the object's file name
  std::optional<uint64_t> size;

  bool operator==(const ObjectData&) const = default;
};

struct AssetsMetadata {
  std::unordered_map<std::string, ObjectData> objects;  // asset name -> object

  bool operator==(const AssetsMetadata&) const = default;
};

// base/assets/indexes/<id>.json; none for an id that is not a single
// file-name segment.
std::optional<std::filesystem::path> asset_index_file_path(const std::filesystem::path& base,
                                                           std::string_view id);

// The task that fetches the index file (no expected size); none for an
// unusable id.
std::optional<FileCheckTask> asset_index_check_task(const AssetIndex& index,
                                                    const std::filesystem::path& base);

Result<AssetsMetadata, JsonError> de_assets_metadata(std::string_view bytes);

// One task per object: base/assets/objects/<hh>/<hash>, fetched from
// <hh>/<hash> below `base_url`. Objects whose hash is not at least two ASCII
// letters and digits are left out.
Result<std::vector<FileCheckTask>, AssetsMetadataError> asset_object_download_tasks(
    const std::unordered_map<std::string, ObjectData>& objects, const std::filesystem::path& base,
    const Url& base_url, bool with_sha1);

}  // namespace korvel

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
