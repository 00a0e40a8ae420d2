/*
 * Works out which mod files to check, delete or link and returns this as a SyncPlan, without
 * changing the disk. plan_mod_sync picks the entries for the platform, scans the local jars for
 * their mod ids and joins both with the settings in a planner. The Classifier then fills the
 * planner's plan, by a full mirror or by a smaller delta against the previous entries, depending
 * on the mode and the force flag. The planner points into the settings and the context, so both
 * must outlive it.
 */
#include "instance/mod_sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "instance/library_paths.hpp"
#include "instance/sync_paths.hpp"
#include "utils/file_check.hpp"
#include "utils/files.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/platform/dir_walk.hpp"

#include "utils/mod_id.hpp"

namespace korvel {

namespace {

// An empty list admits every system; otherwise one name must equal the platform's exactly.
bool os_list_admits(const std::vector<std::string>& os, const GamePlatform& platform) {
  return os.empty() || std::find(os.begin(), os.end(), platform.os_name) != os.end();
}

// Extension exactly "jar": the text after the last ".", where a name whose
// only "." is its first character has none.
bool is_jar_name(const std::string& name) {
  // So "a.b.jar" passes, while ".jar", "a.JAR" and "a.jar.off" do not.
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return std::string_view(name).substr(dot + 1) == "jar";
}

// Works on a planner it does not own, which must outlive it. The helpers append to that planner's
// plan, so a second run would add its entries again.
class Classifier {
 public:
  explicit Classifier(ModSyncPlanner& p)
      : p_(p),
        game_dir_(sync_game_dir(*p.context)),
        store_dir_(sync_optional_mods_dir(*p.context)),
        with_sha1_(p.settings->mode != ModSyncMode::MirrorFast),
        force_(p.context->force) {}

  // Force always leads to the mirror, whatever the mode. Without it, a launch in Delta mode plans
  // nothing, while the mirror modes do their full work on a launch too.
  Result<void, ModSyncError> run() {
    if (force_ || p_.settings->mode != ModSyncMode::Delta) return mirror();
    if (p_.context->launch) return {};
    return delta();
  }

 private:
  std::filesystem::path target(const ModEntry& entry) const {
    return join_relative_path(game_dir_, entry.object.path);
  }
  bool previous(std::string_view id) const { return p_.previous_mods.contains(id); }
  bool optional(std::string_view id) const { return p_.optional_index.contains(id); }

  // The state saved for the set wins over the set's default. A mod that is in no set counts as
  // disabled.
  bool optional_mod_enabled(std::string_view id) const {
    auto set = p_.optional_index.find(id);
    if (set == p_.optional_index.end()) return false;
    auto saved = p_.context->optional_set_states.find(set->second->id);
    if (saved != p_.context->optional_set_states.end()) return saved->second;
    return set->second->enabled_by_default;
  }

  // In MirrorFast mode the task carries no hash, only the size, and force does not change that.
  void push_mod_check_task(const ModEntry& entry, std::filesystem::path path) {
    p_.plan.check.push_back(
        FileCheckTask{entry.object.size, entry.object.url, std::move(path),
                      with_sha1_ ? std::optional<std::string>(entry.object.sha1) : std::nullopt});
  }
  void push_warning(ModSyncWarningKind kind, std::string_view id, std::filesystem::path path) {
    p_.plan.warnings.push_back(ModSyncWarning{kind, std::string(id), std::move(path)});
  }
  // One id can have several jars, and each is deleted and reported on its own. An id without local
  // files adds nothing.
  void remove_local_copies(std::string_view id, bool report) {
    auto local = p_.local_mods.find(std::string(id));
    if (local == p_.local_mods.end()) return;
    for (const auto& path : local->second) {
      p_.plan.delete_.push(path);
      if (report) push_warning(ModSyncWarningKind::Removed, id, path);
    }
  }
  // Deletes the other local jars of the id but spares one already at the target, which the check
  // task deals with. With the target "mods/a-2.jar", an old "mods/a-1.jar" goes, while an outdated
  // "mods/a-2.jar" is not listed for deletion.
  void plan_mod_replacement(const ModEntry& entry) {
    auto to = target(entry);
    PathKey key(to);
    auto local = p_.local_mods.find(entry.mod_id);
    if (local != p_.local_mods.end()) {
      for (const auto& path : local->second) {
        if (PathKey(path) != key) p_.plan.delete_.push(path);
      }
    }
    push_mod_check_task(entry, std::move(to));
  }

  // The jar of an optional mod is checked in the store directory, even when the mod is disabled,
  // and linked to its target when enabled. The mirror passes check_always and leaves removal to
  // its own sweep. The delta checks the store only if the hash differs from the previous entry,
  // and asks for removal here.
  Result<void, ModSyncError> plan_optional_mod(const ModEntry& entry, bool check_always,
                                               bool remove_disabled) {
    auto name = jar_file_name(entry.object.path);
    // A path without a usable file name fails the whole plan, not just this mod.
    if (!name) return Err(ModSyncError(ModSyncError::OptionalModMissingFilename{entry.mod_id}));
    auto store = store_dir_ / *name;
    auto prev = p_.previous_mods.find(entry.mod_id);
    bool unchanged =
        prev != p_.previous_mods.end() && prev->second->object.sha1 == entry.object.sha1;
    if (check_always || !unchanged) push_mod_check_task(entry, store);
    if (optional_mod_enabled(entry.mod_id)) {
      p_.plan.optional_links.push_back(OptionalModLink{std::move(store), target(entry)});
    } else if (remove_disabled) {
      // Copies of an id known from the previous entries go without a warning.
      remove_local_copies(entry.mod_id, !force_ && !previous(entry.mod_id));
    }
    return {};
  }

  // The first pass plans the candidates and notes the paths they claim; the second deletes each
  // local jar at an unclaimed path. Blocked and disabled optional mods claim nothing, so their
  // jars fall to the second pass.
  Result<void, ModSyncError> mirror() {
    PathKeySet claimed;
    // These are views into the candidates' ids, so the candidates must not change while the set is
    // in use.
    std::unordered_set<std::string_view> wanted;
    for (const auto& entry : p_.candidates) {
      const std::string& id = entry.mod_id;
      if (p_.blocked_ids.contains(id)) continue;
      if (optional(id)) {
        if (optional_mod_enabled(id)) {
          claimed.insert(PathKey(target(entry)));
          wanted.insert(id);
        }
        if (auto r = plan_optional_mod(entry, true, false); !r) return r;
        continue;
      }
      auto to = target(entry);
      claimed.insert(PathKey(to));
      wanted.insert(id);
      // Warns when a mod from the previous entries has no local jar any more. This has to come
      // before the path is moved into the check task.
      if (!force_ && previous(id) && !p_.local_mods.contains(id)) {
        push_warning(ModSyncWarningKind::Restored, id, to);
      }
      push_mod_check_task(entry, std::move(to));
    }
    for (const auto& [id, paths] : p_.local_mods) {
      // An old jar of a wanted mod goes silently, as the mod itself stays: if "a" moves from
      // "a-1.jar" to "a-2.jar", the first is deleted without a warning.
      bool report = !wanted.contains(id) && !force_ && !previous(id);
      for (const auto& path : paths) {
        if (claimed.contains(PathKey(path))) continue;
        p_.plan.delete_.push(path);
        if (report) push_warning(ModSyncWarningKind::Removed, id, path);
      }
    }
    // Only force clears what is not a plain jar, which includes directories and symbolic links.
    if (force_) {
      for (const auto& path : p_.non_jar_entries) p_.plan.delete_.push(path);
    }
    return {};
  }

  // Compares each candidate with the previous entry of the same id by hash. A new mod is checked;
  // an unchanged one matters only if it is required and gone; a changed one is replaced if it is
  // present or required. A missing mod that is in the previous entries and not required therefore
  // stays missing.
  Result<void, ModSyncError> delta() {
    // Filled before the main loop with blocked and optional ids too, so the two sweeps at the end
    // leave alone what that loop has handled.
    std::unordered_set<std::string_view> listed;
    for (const auto& entry : p_.candidates) listed.insert(entry.mod_id);
    for (const auto& entry : p_.candidates) {
      const std::string& id = entry.mod_id;
      if (p_.blocked_ids.contains(id)) {
        remove_local_copies(id, !previous(id));
        continue;
      }
      if (optional(id)) {
        if (auto r = plan_optional_mod(entry, false, true); !r) return r;
        continue;
      }
      bool present = p_.local_mods.contains(id);
      bool required = p_.required_ids.contains(id);
      auto prev = p_.previous_mods.find(id);
      if (prev == p_.previous_mods.end()) {
        push_mod_check_task(entry, target(entry));
      } else if (prev->second->object.sha1 == entry.object.sha1) {
        if (!present && required) {
          push_warning(ModSyncWarningKind::Restored, id, target(entry));
          push_mod_check_task(entry, target(entry));
        }
      } else if (present) {
        plan_mod_replacement(entry);
      } else if (required) {
        // No local copy exists in this branch, so this comes down to the check task.
        plan_mod_replacement(entry);
        push_warning(ModSyncWarningKind::Restored, id, target(entry));
      }
    }
    // Mods that were in the previous entries but are no longer listed lose their local copies
    // without a warning.
    for (const auto& [id, entry] : p_.previous_mods) {
      if (!listed.contains(id)) remove_local_copies(id, false);
    }
    // A local jar whose id is in neither list is kept, unless the settings block that id or name
    // it in an optional set.
    for (const auto& [id, paths] : p_.local_mods) {
      if (listed.contains(id)) continue;
      if (p_.blocked_ids.contains(id) || optional(id)) remove_local_copies(id, !previous(id));
    }
    return {};
  }

  ModSyncPlanner& p_;
  std::filesystem::path game_dir_;
  std::filesystem::path store_dir_;
  bool with_sha1_;
  bool force_;
};

}  // namespace

// Call it repeatedly with the same position until it returns none. Entries for other systems are
// skipped silently and those with an unusable path with a log line, so plan_mod_sync passes no
// such path on.
std::optional<ModEntry> next_matching_mod_entry(const std::vector<ModEntry>& entries,
                                                size_t& position, const GamePlatform& platform) {
  while (position < entries.size()) {
    // The position moves on before the checks, so a skipped entry is not met again.
    const ModEntry& entry = entries[position++];
    if (!os_list_admits(entry.os, platform)) continue;
    if (!unusable_sync_path(entry.object.path)) return entry;
    log_warn(kModSyncLogTarget, "Skipping mod {} with unusable path {:?}", entry.mod_id,
             entry.object.path);
  }
  return std::nullopt;
}

std::filesystem::path sync_game_dir(const SyncContext& context) {
  return instance_minecraft_dir(resolve_rel(context.root, context.instance_path));
}

std::filesystem::path sync_mods_dir(const SyncContext& context) {
  return sync_game_dir(context) / "mods";
}

std::filesystem::path sync_optional_mods_dir(const SyncContext& context) {
  return instance_optional_mods_dir(resolve_rel(context.root, context.instance_path));
}

// The planner keeps addresses of settings and context and of entries inside them. Neither may be
// changed or destroyed until the plan is built.
ModSyncPlanner make_mod_sync_planner(std::vector<ModEntry> candidates,
                                     const ModSyncSettings& settings, const SyncContext& context,
                                     LocalModScan scan) {
  ModSyncPlanner planner;
  planner.non_jar_entries = std::move(scan.non_jar_entries);
  planner.candidates = std::move(candidates);
  planner.settings = &settings;
  planner.context = &context;
  planner.local_mods = std::move(scan.local_mods);
  for (const auto& entry : context.previous_mod_entries) {
    if (os_list_admits(entry.os, context.platform)) {
      // If an id occurs twice among the previous entries, the last one counts.
      planner.previous_mods.insert_or_assign(entry.mod_id, &entry);
    }
  }
  for (const auto& id : settings.required) planner.required_ids.insert(id);
  for (const auto& id : settings.blocked) planner.blocked_ids.insert(id);
  for (const auto& set : settings.optional_sets) {
    // If an id is in two sets, the first set keeps it.
    for (const auto& id : set.mod_ids) planner.optional_index.emplace(id, &set);
  }
  return planner;
}

// The planner is taken by value, so it lives as long as the Classifier that refers to it. On an
// error the partly filled plan is dropped.
Result<SyncPlan, ModSyncError> classify_sync_entries(ModSyncPlanner planner) {
  Classifier classifier(planner);
  if (auto r = classifier.run(); !r) return Err(std::move(r.error()));
  return std::move(planner.plan);
}

// Without overwrite a target that already exists gives no task, whatever its content.
std::optional<FileCheckTask> object_check_task(const Object& object, std::filesystem::path target,
                                               bool overwrite) {
  if (!overwrite && platform::has_status(target.string())) return std::nullopt;
  return FileCheckTask{object.size, object.url, std::move(target), object.sha1};
}

void object_download_task(std::vector<FileCheckTask>& tasks, const Object& object,
                          const std::filesystem::path& target, bool overwrite) {
  if (auto task = object_check_task(object, target, overwrite)) tasks.push_back(std::move(*task));
}

// A missing mods directory counts as empty; any other listing error ends the scan. Jars whose id
// cannot be read are logged and put in neither list, so the planner does not know of them and
// plans no deletion for them.
Task<Result<LocalModScan, ModSyncError>> scan_local_mods(std::filesystem::path mods_dir) {
  std::vector<DirEntryInfo> entries;
  auto listed = co_await list_dir(mods_dir, entries);
  if (!listed) {
    if (!listed.error().is_not_found()) {
      co_return Err(ModSyncError(ListFilesError(std::move(listed.error()))));
    }
    entries.clear();
  }
  LocalModScan scan;
  std::vector<std::filesystem::path> jars;
  for (auto& entry : entries) {
    if (!entry.is_dir && !entry.is_symlink && is_jar_name(entry.path.filename().string())) {
      jars.push_back(std::move(entry.path));
    } else {
      scan.non_jar_entries.push_back(std::move(entry.path));
    }
  }
  // Taken as they finish, so the order of one id's paths depends on timing.
  ModIdReads reads(jars, logical_processor_count());
  for (;;) {
    auto read = co_await reads.next();
    if (!read) break;
    // The index refers to this list, which must keep its order until all reads are done.
    const auto& jar = jars[read->index];
    if (!read->result) {
      log_warn(kModSyncLogTarget, "Failed to read mod id from {}: {:#}", jar.string(),
               general_error_from(read->result.error()));
    } else if (!*read->result) {
      log_warn(kModSyncLogTarget, "Skipping {}, failed to extract mod id", jar.string());
    } else {
      scan.local_mods[std::move(**read->result)].push_back(jar);
    }
  }
  co_return scan;
}

// The task refers to its three arguments, so the caller must keep them alive until it has
// finished.
Task<Result<SyncPlan, ModSyncError>> plan_mod_sync(const std::vector<ModEntry>& mod_entries,
                                                   const ModSyncSettings& settings,
                                                   const SyncContext& context) {
  std::vector<ModEntry> candidates;
  size_t position = 0;
  while (auto entry = next_matching_mod_entry(mod_entries, position, context.platform)) {
    candidates.push_back(std::move(*entry));
  }
  auto scan = co_await scan_local_mods(sync_mods_dir(context));
  if (!scan) co_return Err(std::move(scan.error()));
  // Duplicates are only logged, and all their paths stay in the scan. The loop has to run before
  // the scan is moved into the planner.
  for (const auto& [id, paths] : scan->local_mods) {
    if (paths.size() < 2) continue;
    std::string shown;
    for (const auto& path : paths) {
      if (!shown.empty()) shown += ", ";
      shown += path.string();
    }
    log_warn(kModSyncLogTarget, "Duplicate mod id locally: {} at paths: {}", id, shown);
  }
  co_return classify_sync_entries(
      make_mod_sync_planner(std::move(candidates), settings, context, std::move(*scan)));
}

}  // namespace korvel
