#pragma once
// The content-rule stage of an instance's file sync: which rules are due on
// this run, the files they place, the configuration edits they make and the
// files a directory rule cleans away.

#include <filesystem>
#include <string>
#include <vector>

#include "instance/content_rule.hpp"
#include "instance/instance_metadata_errors.hpp"
#include "instance/sync_plan.hpp"
#include "utils/error.hpp"
#include "utils/file_tasks.hpp"
#include "utils/runtime.hpp"

namespace korvel {

struct ContentPlan {
  std::vector<FileCheckTask> check;  // one task per target
  std::vector<ConfigTask> config;
  std::vector<std::filesystem::path> delete_;
  // `content_rule_targets` of the rules: what no clean-up deletes.
  PathKeySet named;
};

// The path a rule's target is made from: a directory rule's with its empty
// parts dropped ("config/" is "config", "a//b" is "a/b"), since a trailing or
// doubled "/" names the same directory; any other rule's as written, where
// an empty part may name a directory in a file's place.
std::string content_rule_path(const ContentRule& rule);

// Every path below `game_dir` that a rule names, whatever its version or
// `apply_on`: file targets, directory objects and configuration targets.
// Rules (by `content_rule_path`) and objects with an unusable path
// (`unusable_sync_path`) name nothing.
PathKeySet content_rule_targets(const std::vector<ContentRule>& rules, const std::string& game_dir);

// A rule is due when it is unversioned, new, newer than the same rule (path
// and type) of the previous metadata, or the sync is forced; rules applied
// on updates only are left alone in the update before a launch. A directory
// rule's clean-up never deletes a path that any rule names. Rules and
// objects with an unusable path are passed over with a warning, except
// that a file rule whose path differs from its object's part by part ("."
// parts counted, empty ones not) fails the stage unless it leaves the game
// directory.
Task<Result<ContentPlan, InstanceMetadataError>> plan_content_rules(
    const std::vector<ContentRule>& rules, const SyncContext& context);

}  // namespace korvel
