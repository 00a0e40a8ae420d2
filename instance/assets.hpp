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
#include "utils/json_codec.hpp"

namespace korvel {

struct ObjectData {
  std::string hash;  // SHA-1; also the object's file name
  std::optional<uint64_t> size;

  bool operator==(const ObjectData&) const = default;
};

struct AssetsMetadata {
  std::unordered_map<std::string, ObjectData> objects;  // asset name -> object
  // "virtual": the game reads its assets by name from the tree of
  // `asset_virtual_dir`, not from the object store.
  bool is_virtual = false;
  // "map_to_resources": the same tree also below the game directory's
  // "resources".
  bool map_to_resources = false;

  // Whether the objects are laid out by name too.
  bool by_name() const { return is_virtual || map_to_resources; }

  bool operator==(const AssetsMetadata&) const = default;
};

// base/assets/indexes/<id>.json; none for an id that is not a single
// file-name segment.
std::optional<std::filesystem::path> asset_index_file_path(const std::filesystem::path& base,
                                                           std::string_view id);

// base/assets/virtual/<id>; none for an id that is not a single file-name
// segment.
std::optional<std::filesystem::path> asset_virtual_dir(const std::filesystem::path& base,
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

// One object of an index that is laid out by name: the object in the store
// is linked (or copied) to `file.path`, whose task carries the object's
// size, SHA-1 and URL so that the file is checked like any other.
struct AssetTreeFile {
  std::filesystem::path object;
  FileCheckTask file;

  bool operator==(const AssetTreeFile&) const = default;
};

// For every object, one file below each of `dirs` at its asset name. A name
// that the safe join refuses names no place below a directory and is left
// out (one warning per index); so is an object whose hash is unusable.
Result<std::vector<AssetTreeFile>, AssetsMetadataError> asset_tree_files(
    const std::unordered_map<std::string, ObjectData>& objects, const std::filesystem::path& base,
    const Url& base_url, const std::vector<std::filesystem::path>& dirs);

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::ObjectData);
KORVEL_JSON_CODEC(korvel::AssetsMetadata);
