#include "instance/content_sync.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "instance/library_paths.hpp"
#include "instance/mod_sync.hpp"
#include "instance/sync_paths.hpp"
#include "utils/files.hpp"

namespace korvel {

namespace {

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

struct DirectoryOutcome {
  std::vector<FileCheckTask> check;
  bool list = false;
};

// The objects' tasks and whether the target is a real directory to clean;
// blocking.
DirectoryOutcome plan_directory_objects(const DirectoryRule& rule,
                                        const std::filesystem::path& game_dir,
                                        const std::filesystem::path& target, bool overwrite,
                                        bool delete_extra) {
  DirectoryOutcome out;
  out.check.reserve(rule.objects.size());
  for (const auto& object : rule.objects) {
    if (path_leaves_game_dir(object.path)) continue;
    object_download_task(out.check, object, join_relative_path(game_dir, object.path), overwrite);
  }
  if (delete_extra) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(target, ec);
    out.list = !ec && status.type() == std::filesystem::file_type::directory;
  }
  return out;
}

bool skip_existing_directory(const std::filesystem::path& target) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(target, ec))) return false;
  return std::filesystem::exists(std::filesystem::status(target / ".download_complete", ec));
}

}  // namespace

PathKeySet content_rule_targets(const std::vector<ContentRule>& rules,
                                const std::filesystem::path& game_dir) {
  PathKeySet targets;
  for (const auto& rule : rules) {
    if (path_leaves_game_dir(rule.path)) continue;
    targets.insert(PathKey(join_relative_path(game_dir, rule.path)));
    if (const auto* dir = std::get_if<DirectoryRule>(&rule.kind)) {
      for (const auto& object : dir->objects) {
        if (path_leaves_game_dir(object.path)) continue;
        targets.insert(PathKey(join_relative_path(game_dir, object.path)));
      }
    }
  }
  return targets;
}

Task<Result<ContentPlan, InstanceMetadataError>> plan_content_rules(
    const std::vector<ContentRule>& rules, const SyncContext& context) {
  const auto game_dir = sync_game_dir(context);
  std::unordered_map<std::string, uint32_t> versions;
  for (const auto& rule : context.previous_content_rules) {
    if (!rule.version) continue;
    auto [it, inserted] = versions.try_emplace(version_key(rule), *rule.version);
    if (!inserted) it->second = std::max(it->second, *rule.version);
  }
  // Every rule's targets protect their files from any directory clean-up,
  // also those of rules not due or skipped this run: otherwise a later
  // rule's file, or an edited configuration file, would be deleted and
  // placed again on alternate syncs.
  const PathKeySet managed = content_rule_targets(rules, game_dir);

  ContentPlan plan;
  for (const auto& rule : rules) {
    if (path_leaves_game_dir(rule.path)) continue;
    if (context.launch && rule.apply_on == ApplyOn::Update) continue;
    const auto target = join_relative_path(game_dir, rule.path);
    bool due = !rule.version || context.force;
    if (!due) {
      auto stored = versions.find(version_key(rule));
      due = stored == versions.end() || stored->second < *rule.version;
    }

    if (const auto* file = std::get_if<FileRule>(&rule.kind)) {
      if (!file->object)
        co_return Err(InstanceMetadataError(InstanceMetadataError::MissingObject{rule.path}));
      if (slash_parts(rule.path) != slash_parts(file->object->path)) {
        co_return Err(InstanceMetadataError(InstanceMetadataError::PathMismatch{rule.path}));
      }
      if (due) {
        auto& check = plan.check;
        const auto& object = *file->object;
        bool overwrite = file->overwrite;
        co_await run_blocking([&] { object_download_task(check, object, target, overwrite); });
      }
    } else if (const auto* config = std::get_if<ConfigOptionsRule>(&rule.kind)) {
      if (due) plan.config.push_back(ConfigTask{target, config->options, config->config_type});
    } else if (const auto* dir = std::get_if<DirectoryRule>(&rule.kind)) {
      if (!due) continue;
      bool delete_extra = context.force || dir->delete_extra;
      bool overwrite = context.force || dir->overwrite;
      if (!context.force && dir->skip_if_dir_exists) {
        bool skip = co_await run_blocking([&] { return skip_existing_directory(target); });
        if (skip) continue;
      }
      auto outcome = co_await run_blocking(
          [&] { return plan_directory_objects(*dir, game_dir, target, overwrite, delete_extra); });
      plan.check.insert(plan.check.end(), std::make_move_iterator(outcome.check.begin()),
                        std::make_move_iterator(outcome.check.end()));
      if (outcome.list) {
        // A directory that cannot be listed has nothing to clean.
        auto files = co_await list_files_recursive(target);
        if (files) {
          for (auto& path : *files) {
            if (!managed.contains(PathKey(path))) plan.delete_.push_back(std::move(path));
          }
        }
      }
    }
  }

  PathKeySet seen;
  std::vector<FileCheckTask> unique;
  unique.reserve(plan.check.size());
  for (auto& task : plan.check) {
    if (seen.insert(PathKey(task.path)).second) unique.push_back(std::move(task));
  }
  plan.check = std::move(unique);
  co_return plan;
}

}  // namespace korvel
