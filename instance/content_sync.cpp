#include "instance/content_sync.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "instance/library_paths.hpp"
#include "instance/mod_sync.hpp"
#include "instance/sync_paths.hpp"
#include "utils/logging.hpp"
#include "utils/parallel_for.hpp"
#include "utils/platform/dir_walk.hpp"

namespace korvel {

namespace {

constexpr std::string_view kLogTarget = "instance::content_sync";

// A rule or object path that names no single place below the game
// directory gets nothing planned, and the log tells which (as written).
bool refuse_path(std::string_view what, std::string_view path, std::string_view written) {
  if (!unusable_sync_path(path)) return false;
  log_warn(kLogTarget, "Skipping {} with unusable path {:?}", what, written);
  return true;
}

bool refuse_path(std::string_view what, std::string_view path) {
  return refuse_path(what, path, path);
}

std::vector<std::string_view> slash_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The version map's key: the path with "." parts dropped and ".." taken
// back against the part before it, then the rule's type name.
std::string version_key(const ContentRule& rule) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  const std::string_view path = rule.path;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string key;
  for (auto part : parts) {
    key.append(part);
    key.push_back('\0');
  }
  key.push_back('\0');
  key.append(rule_kind_tag(rule.kind));
  return key;
}

// The objects' tasks, in object order; blocking. A task is made for every
// object when `overwrite` is set, else only where nothing is at the target.
void plan_directory_objects(const DirectoryRule& rule, const std::string& game_dir, bool overwrite,
                            std::vector<FileCheckTask>& check) {
  std::vector<const Object*> objects;
  objects.reserve(rule.objects.size());
  for (const auto& object : rule.objects) {
    if (!refuse_path("directory rule object", object.path)) objects.push_back(&object);
  }
  std::vector<std::optional<FileCheckTask>> tasks(objects.size());
  parallel_for(objects.size(), small_item_threads(objects.size()), [&](size_t i) {
    std::string target = game_dir;
    append_relative_path(target, objects[i]->path);
    tasks[i] = object_check_task(*objects[i], std::filesystem::path(std::move(target)), overwrite);
  });
  check.reserve(check.size() + tasks.size());
  for (auto& task : tasks) {
    if (task) check.push_back(std::move(*task));
  }
}

bool skip_existing_directory(const std::string& target) {
  return platform::has_status(target) && platform::has_status(target + "/.download_complete");
}

// The files below a directory rule's target that no rule names, in walk
// order; nothing when the target is not a real directory or cannot be
// walked.
void plan_directory_clean_up(const std::string& target, const PathKeySet& managed,
                             std::vector<std::filesystem::path>& delete_) {
  auto kind = platform::entry_kind(target);
  if (!kind || *kind != platform::EntryKind::Directory) return;
  auto walked = platform::walk_dir(target);
  if (!walked) return;
  auto& entries = *walked;
  std::vector<char> stray(entries.size(), 0);
  parallel_for(entries.size(), small_item_threads(entries.size()), [&](size_t i) {
    const auto& entry = entries[i];
    stray[i] = entry.kind != platform::EntryKind::Directory &&
               entry.kind != platform::EntryKind::Link &&
               !managed.contains(PathKey(std::string_view(entry.path)));
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    if (stray[i]) delete_.emplace_back(std::move(entries[i].path));
  }
}

// The whole stage, rule after rule; blocking.
Result<ContentPlan, InstanceMetadataError> plan_content_rules_now(
    const std::vector<ContentRule>& rules, const SyncContext& context) {
  const std::string game_dir = sync_game_dir(context).string();
  std::unordered_map<std::string, uint32_t> versions;
  for (const auto& rule : context.previous_content_rules) {
    if (!rule.version) continue;
    auto [it, inserted] = versions.try_emplace(version_key(rule), *rule.version);
    if (!inserted) it->second = std::max(it->second, *rule.version);
  }
  ContentPlan plan;
  // Every rule's targets protect their files from any directory clean-up,
  // also those of rules not due or skipped this run: otherwise a later
  // rule's file, or an edited configuration file, would be deleted and
  // placed again on alternate syncs.
  plan.named = content_rule_targets(rules, game_dir);

  std::string target;
  for (const auto& rule : rules) {
    if (path_leaves_game_dir(rule.path)) {
      refuse_path("content rule", rule.path);
      continue;
    }
    if (context.launch && rule.apply_on == ApplyOn::Update) continue;
    const auto* file = std::get_if<FileRule>(&rule.kind);
    if (file) {
      if (!file->object) {
        return Err(InstanceMetadataError(InstanceMetadataError::MissingObject{rule.path}));
      }
      // Compared before the "." and empty parts are refused: a rule and an
      // object that differ in them are a broken document either way.
      if (slash_parts(rule.path) != slash_parts(file->object->path)) {
        return Err(InstanceMetadataError(InstanceMetadataError::PathMismatch{rule.path}));
      }
    }
    const std::string path = content_rule_path(rule);
    if (refuse_path("content rule", path, rule.path)) continue;
    if (file && refuse_path("content rule object", file->object->path)) continue;
    target = game_dir;
    append_relative_path(target, path);
    bool due = !rule.version || context.force;
    if (!due) {
      auto stored = versions.find(version_key(rule));
      due = stored == versions.end() || stored->second < *rule.version;
    }

    if (file) {
      if (due) {
        object_download_task(plan.check, *file->object, std::filesystem::path(target),
                             file->overwrite);
      }
    } else if (const auto* config = std::get_if<ConfigOptionsRule>(&rule.kind)) {
      if (due) {
        plan.config.push_back(
            ConfigTask{std::filesystem::path(target), config->options, config->config_type});
      }
    } else if (const auto* dir = std::get_if<DirectoryRule>(&rule.kind)) {
      if (!due) continue;
      bool delete_extra = context.force || dir->delete_extra;
      bool overwrite = context.force || dir->overwrite;
      if (!context.force && dir->skip_if_dir_exists && skip_existing_directory(target)) continue;
      plan_directory_objects(*dir, game_dir, overwrite, plan.check);
      // A directory that cannot be listed has nothing to clean.
      if (delete_extra) plan_directory_clean_up(target, plan.named, plan.delete_);
    }
  }

  const auto keys = check_task_keys(plan.check);
  std::unordered_set<std::string_view> seen;
  seen.reserve(plan.check.size());
  std::vector<FileCheckTask> unique;
  unique.reserve(plan.check.size());
  for (size_t i = 0; i < plan.check.size(); ++i) {
    if (seen.insert(keys[i].joined()).second) unique.push_back(std::move(plan.check[i]));
  }
  plan.check = std::move(unique);
  return plan;
}

}  // namespace

std::string content_rule_path(const ContentRule& rule) {
  if (!std::holds_alternative<DirectoryRule>(rule.kind)) return rule.path;
  std::string path;
  for (auto part : slash_parts(rule.path)) {
    if (!path.empty()) path.push_back('/');
    path.append(part);
  }
  return path;
}

PathKeySet content_rule_targets(const std::vector<ContentRule>& rules,
                                const std::string& game_dir) {
  PathKeySet targets;
  std::string text;
  for (const auto& rule : rules) {
    const std::string path = content_rule_path(rule);
    if (unusable_sync_path(path)) continue;
    text = game_dir;
    append_relative_path(text, path);
    targets.insert(PathKey(std::string_view(text)));
    if (const auto* dir = std::get_if<DirectoryRule>(&rule.kind)) {
      targets.reserve(targets.size() + dir->objects.size());
      for (const auto& object : dir->objects) {
        if (unusable_sync_path(object.path)) continue;
        text = game_dir;
        append_relative_path(text, object.path);
        targets.insert(PathKey(std::string_view(text)));
      }
    }
  }
  return targets;
}

Task<Result<ContentPlan, InstanceMetadataError>> plan_content_rules(
    const std::vector<ContentRule>& rules, const SyncContext& context) {
  // Rules are planned strictly one after another; one blocking call takes
  // them all instead of a hop to the pool per status call.
  co_return co_await run_blocking([&] { return plan_content_rules_now(rules, context); });
}

}  // namespace korvel
