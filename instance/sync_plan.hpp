#pragma once
// What the install flow hands to the planning of an instance's files, and the
// plan it gets back: files to check, configuration edits, paths to delete,
// optional mods to link and the mod changes to tell the user about. Plain
// records; the planning lives in instance_sync, mod_sync, content_sync and
// asset_sync.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "instance/content_rule.hpp"
#include "instance/game_platform.hpp"
#include "instance/library_paths.hpp"
#include "instance/mod_entry.hpp"
#include "utils/download_options.hpp"
#include "utils/file_tasks.hpp"

namespace korvel {

// A path as the sync compares paths: components split at "/" and "\", empty
// and "." components dropped, ".." kept as a component, texts compared
// exactly. Equal keys name the same place under the game's path rules
// whatever separators or redundant parts the texts carry.
class PathKey {
 public:
  PathKey() = default;
  explicit PathKey(const std::filesystem::path& path);
  explicit PathKey(std::string_view text);

  // The components, each ended by a NUL (no component holds one once the
  // sync's path test has passed).
  const std::string& joined() const { return joined_; }
  bool empty() const { return joined_.empty(); }

  friend bool operator==(const PathKey&, const PathKey&) = default;

 private:
  std::string joined_;
};

struct PathKeyHash {
  size_t operator()(const PathKey& key) const noexcept {
    return std::hash<std::string>{}(key.joined());
  }
};

using PathKeySet = std::unordered_set<PathKey, PathKeyHash>;

// The key of each task's path, in task order; a long list's keys are made
// on several threads.
std::vector<PathKey> check_task_keys(const std::vector<FileCheckTask>& tasks);

// Paths to delete: no two equal (by `PathKey`), each in the place of its
// first insertion.
class DeleteList {
 public:
  // False when an equal path is already listed.
  bool push(std::filesystem::path path);
  bool contains(const std::filesystem::path& path) const;

  const std::vector<std::filesystem::path>& paths() const { return paths_; }
  auto begin() const { return paths_.begin(); }
  auto end() const { return paths_.end(); }
  size_t size() const { return paths_.size(); }
  bool empty() const { return paths_.empty(); }
  const std::filesystem::path& operator[](size_t i) const { return paths_[i]; }

  // Keeps the paths for which `keep` is true, in order.
  template <class Keep>
  void retain(Keep keep) {
    std::vector<std::filesystem::path> kept;
    kept.reserve(paths_.size());
    keys_.clear();
    for (auto& path : paths_) {
      if (keep(path)) {
        keys_.insert(PathKey(path));
        kept.push_back(std::move(path));
      }
    }
    paths_ = std::move(kept);
  }

  friend bool operator==(const DeleteList& a, const DeleteList& b) { return a.paths_ == b.paths_; }

 private:
  std::vector<std::filesystem::path> paths_;
  PathKeySet keys_;
};

// An edit of one configuration file, made after the downloads.
struct ConfigTask {
  std::filesystem::path path;
  std::vector<ConfigOption> options;
  ConfigType config_type = ConfigType::Json;

  bool operator==(const ConfigTask&) const = default;
};

// An optional mod to hard-link from the optional mod store into the mods
// directory (copied when linking fails).
struct OptionalModLink {
  std::filesystem::path source;
  std::filesystem::path target;

  bool operator==(const OptionalModLink&) const = default;
};

// A file of an old asset index laid out by name: made from the object in
// the store (a hard link, or a copy where links are refused) when the
// check of `target`, which the plan's check list holds, finds it wrong.
struct AssetLink {
  std::filesystem::path object;
  std::filesystem::path target;

  bool operator==(const AssetLink&) const = default;
};

enum class ModSyncWarningKind { Restored, Removed };

// Told to the user: "Restored mod {} to {}" / "Removed mod {} at {}".
struct ModSyncWarning {
  ModSyncWarningKind kind = ModSyncWarningKind::Restored;
  std::string mod_id;
  std::filesystem::path path;

  bool operator==(const ModSyncWarning&) const = default;
};

// What the install job hands to the planning; read only while it runs.
struct SyncContext {
  // The launcher's data directory.
  std::filesystem::path root;
  // The instance directory relative to `root` ("instances/<id>").
  std::string instance_path;
  // The lists of the metadata stored before this update; empty when there
  // was none or it could not be read.
  std::vector<ModEntry> previous_mod_entries;
  std::vector<ContentRule> previous_content_rules;
  // Optional mod set id -> enabled.
  std::unordered_map<std::string, bool> optional_set_states;
  // The update that runs before a launch.
  bool launch = false;
  // A forced sync: every rule due, mods mirrored, nothing reported.
  bool force = false;
  // The platform whose mod entries and libraries apply.
  GamePlatform platform = host_game_platform();
  // Where the jars of the vendor's library server are fetched from when the
  // built-in library tables are applied while planning; tests point it at
  // 127.0.0.1.
  Url library_base = library_server_base_url();
  // How the install's downloads run; tests shorten their limits.
  AdaptiveDownloadOptions downloads;
};

// The plan of one synchronisation, carried out by the install flow.
struct SyncPlan {
  std::vector<FileCheckTask> check;
  std::vector<ConfigTask> config;
  DeleteList delete_;
  std::vector<OptionalModLink> optional_links;
  std::vector<ModSyncWarning> warnings;
  std::vector<AssetLink> asset_links;

  bool operator==(const SyncPlan&) const = default;
};

}  // namespace korvel
