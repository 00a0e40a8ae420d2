#pragma once
// The mod stage of an instance's file sync: which mod entries take part, what
// the mods directory holds (by the mod ids read from its jars), and the
// decision, entry by entry and jar by jar, of what to check, delete, link and
// report under the metadata's mod sync policy.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "instance/content_rule.hpp"
#include "instance/game_platform.hpp"
#include "instance/mod_entry.hpp"
#include "instance/mod_sync_errors.hpp"
#include "instance/mod_sync_settings.hpp"
#include "instance/sync_plan.hpp"
#include "utils/error.hpp"
#include "utils/file_tasks.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Log target of the mod stage.
inline constexpr std::string_view kModSyncLogTarget = "instance::mod_sync";

// From `position` on, the next entry for the platform (an empty `os` list or
// one holding its os name exactly) whose object path stays inside the game
// directory; `position` ends past the returned entry. None at the end.
std::optional<ModEntry> next_matching_mod_entry(const std::vector<ModEntry>& entries,
                                                size_t& position, const GamePlatform& platform);

// The instance's game directory, mods directory and optional mod store.
std::filesystem::path sync_game_dir(const SyncContext& context);
std::filesystem::path sync_mods_dir(const SyncContext& context);
std::filesystem::path sync_optional_mods_dir(const SyncContext& context);

// What the mods directory holds: the entries that are not mod jars, and the
// paths of the jars by mod id, each id's paths in the order their reads
// finished.
struct LocalModScan {
  std::vector<std::filesystem::path> non_jar_entries;
  std::unordered_map<std::string, std::vector<std::filesystem::path>> local_mods;
};

// The planner's input. The tables point into `settings`, `context` and the
// previous entries, which outlive the planner.
struct ModSyncPlanner {
  std::vector<std::filesystem::path> non_jar_entries;
  SyncPlan plan;
  std::vector<ModEntry> candidates;
  const ModSyncSettings* settings = nullptr;
  const SyncContext* context = nullptr;
  std::unordered_map<std::string, std::vector<std::filesystem::path>> local_mods;
  std::unordered_map<std::string_view, const ModEntry*> previous_mods;
  std::unordered_set<std::string_view> required_ids;
  std::unordered_set<std::string_view> blocked_ids;
  std::unordered_map<std::string_view, const OptionalModSet*> optional_index;
};

// The planner for the given candidates and scan: previous entries for the
// platform by id (a later one wins), the required and blocked sets, and each
// optional id mapped to the first set that names it.
ModSyncPlanner make_mod_sync_planner(std::vector<ModEntry> candidates,
                                     const ModSyncSettings& settings, const SyncContext& context,
                                     LocalModScan scan);

// The mod part of the plan. Forced syncs and the mirror modes keep exactly
// the listed mods; "delta" changes only what the metadata changed, and does
// nothing in the update before a launch.
Result<SyncPlan, ModSyncError> classify_sync_entries(ModSyncPlanner planner);

// The check task of a content object at `target` with its SHA-1; none when
// `overwrite` is false and something (of any kind) is already there.
// Blocking.
std::optional<FileCheckTask> object_check_task(const Object& object, std::filesystem::path target,
                                               bool overwrite);

// Appends `object_check_task`'s task, if any.
void object_download_task(std::vector<FileCheckTask>& tasks, const Object& object,
                          const std::filesystem::path& target, bool overwrite);

// Lists the mods directory (missing: empty) and reads the mod id of every
// jar, at most one read per logical processor at a time. Jars whose id
// cannot be had are logged and left out of both lists.
Task<Result<LocalModScan, ModSyncError>> scan_local_mods(std::filesystem::path mods_dir);

// The mod stage: candidates, scan, duplicate report, tables, planner.
Task<Result<SyncPlan, ModSyncError>> plan_mod_sync(const std::vector<ModEntry>& mod_entries,
                                                   const ModSyncSettings& settings,
                                                   const SyncContext& context);

}  // namespace korvel
