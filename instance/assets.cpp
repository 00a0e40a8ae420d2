#include "instance/assets.hpp"

#include <algorithm>

#include "utils/debug_format.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"
#include "utils/logging.hpp"
#include "utils/parallel_for.hpp"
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

namespace korvel {
// The array form holds the objects alone, as it always did; only the object
// form carries the legacy flags.
struct AssetsObjectsForm {
  std::unordered_map<std::string, ObjectData> objects;
};
}  // namespace korvel

template <>
struct korvel::json::Record<korvel::AssetsObjectsForm> {
  static constexpr std::string_view name = "AssetsMetadata";
  static constexpr auto fields =
      std::tuple{json::required("objects", &AssetsObjectsForm::objects).with<AssetObjectsCodec>()};
};

template <>
struct korvel::json::Record<korvel::AssetsMetadata> {
  static constexpr std::string_view name = "AssetsMetadata";
  static constexpr bool array_form = false;
  static constexpr auto fields =
      std::tuple{json::required("objects", &AssetsMetadata::objects).with<AssetObjectsCodec>(),
                 json::defaulted("virtual", &AssetsMetadata::is_virtual),
                 json::defaulted("map_to_resources", &AssetsMetadata::map_to_resources)};
};

namespace korvel {
struct AssetsMetadataCodec {
  static bool read(json::Reader& r, AssetsMetadata& out) {
    if (r.peek() != '[') return json::RecordCodec<AssetsMetadata>::read(r, out);
    AssetsObjectsForm form;
    if (!json::RecordCodec<AssetsObjectsForm>::read(r, form)) return false;
    out.objects = std::move(form.objects);
    return true;
  }
  // A flag is written only when set, so a modern index keeps its one member.
  static void write(json::Writer& w, const AssetsMetadata& v) {
    w.begin_object();
    w.key("objects");
    AssetObjectsCodec::write(w, v.objects);
    if (v.is_virtual) {
      w.key("virtual");
      w.boolean(true);
    }
    if (v.map_to_resources) {
      w.key("map_to_resources");
      w.boolean(true);
    }
    w.end_object();
  }
  static std::string expecting() { return json::RecordCodec<AssetsMetadata>::expecting(); }
};
}  // namespace korvel

KORVEL_JSON_DEFINE_CODEC(korvel::ObjectData, json::RecordCodec<korvel::ObjectData>)
KORVEL_JSON_DEFINE_CODEC(korvel::AssetsMetadata, korvel::AssetsMetadataCodec)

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

std::optional<std::filesystem::path> asset_virtual_dir(const std::filesystem::path& base,
                                                       std::string_view id) {
  if (!usable_segment(id)) return std::nullopt;
  auto path = safe_join(base, join_rel("assets/virtual", id));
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

// A game's index names thousands of objects, and each task's URL and path
// take microseconds to make: on one thread they were most of the planning
// that comes before any file is looked at.

Result<std::vector<FileCheckTask>, AssetsMetadataError> asset_object_download_tasks(
    const std::unordered_map<std::string, ObjectData>& objects, const std::filesystem::path& base,
    const Url& base_url, bool with_sha1) {
  std::vector<const std::pair<const std::string, ObjectData>*> entries;
  entries.reserve(objects.size());
  for (const auto& entry : objects) entries.push_back(&entry);
  using Made = Result<std::optional<FileCheckTask>, UrlParseError>;
  std::vector<std::optional<Made>> made(entries.size());
  parallel_for(entries.size(), small_item_threads(entries.size()), [&](size_t i) {
    const auto& [name, object] = *entries[i];
    made[i].emplace(asset_object_task(name, object.hash, object.size, base, base_url, with_sha1));
  });
  // In map order, as one thread would: the first URL error is the one returned.
  std::vector<FileCheckTask> tasks;
  tasks.reserve(entries.size());
  for (auto& m : made) {
    if (!*m) return Err(AssetsMetadataError(std::move(m->error())));
    if (**m) tasks.push_back(std::move(***m));
  }
  return tasks;
}

Result<std::vector<AssetTreeFile>, AssetsMetadataError> asset_tree_files(
    const std::unordered_map<std::string, ObjectData>& objects, const std::filesystem::path& base,
    const Url& base_url, const std::vector<std::filesystem::path>& dirs) {
  std::vector<AssetTreeFile> files;
  files.reserve(objects.size() * dirs.size());
  size_t refused = 0;
  const std::string* first_refused = nullptr;
  for (const auto& [name, object] : objects) {
    auto task = asset_object_task(name, object.hash, object.size, base, base_url, true);
    if (!task) return Err(AssetsMetadataError(std::move(task.error())));
    if (!*task) continue;
    for (const auto& dir : dirs) {
      // The name alone decides, so it fails below the first directory.
      auto path = safe_join(dir, name);
      if (!path) {
        if (refused++ == 0) first_refused = &name;
        break;
      }
      FileCheckTask file = **task;
      file.path = std::move(*path);
      files.push_back(AssetTreeFile{(*task)->path, std::move(file)});
    }
  }
  if (refused > 0) {
    log_warn("instance::assets", "Leaving out {} asset file(s) whose name is no plain path, as {}",
             refused, debug_quote(*first_refused));
  }
  return files;
}

}  // namespace korvel
