#pragma once
// Publishing: the files that content rules name below the source root
// become downloadable objects under the publishing base URL, and copy tasks
// that place them in the published instance's game directory.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "generate/generate_spec.hpp"
#include "generate/instance_errors.hpp"
#include "instance/content_rule.hpp"
#include "utils/error.hpp"
#include "utils/files.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

// Where a generated instance lives: the data directory and the instance
// directory relative to it ("instances/<id>").
struct GenerateLocation {
  std::filesystem::path data_dir;
  std::string instance_path;

  std::filesystem::path game_dir() const;
};

// A publishing base must be an absolute http(s) URL, so that every object
// URL resolves against it.
Result<void, IncludeRulesError> check_publish_base_url(const Url& base_url);

// `relative` ("/"-separated, from an outside document) below `root`; a
// "..", ".", empty or absolute piece is refused.
Result<std::filesystem::path, IncludeRulesError> include_path_below(
    const std::filesystem::path& root, std::string_view relative);

// `base_url` resolved with "<instance_path>/minecraft/<relative>" (a base
// whose path does not end with "/" loses its last segment).
Result<Url, IncludeRulesError> include_object_url(const Url& base_url,
                                                  std::string_view instance_path,
                                                  std::string_view relative);

// The object of the file at `relative` below `source_root`.
Task<Result<Object, IncludeRulesError>> include_file_object(std::filesystem::path source_root,
                                                            std::string relative, Url base_url,
                                                            std::string instance_path);

// Paths already covered by an earlier rule with the same overwrite flag.
using ClaimedPaths = std::unordered_set<std::string>;

// The objects of the files below the directory at `relative`, except the
// claimed ones; a missing directory, or a file, gives none.
Task<Result<std::vector<Object>, IncludeRulesError>> include_directory_objects(
    std::filesystem::path source_root, std::string relative, Url base_url,
    std::string instance_path, const ClaimedPaths& claimed);

// Descending, component by component ("." < ".." < names by bytes; a
// prefix is smaller), so a file inside a directory comes before it.
bool content_rule_path_less(std::string_view a, std::string_view b);

// The content rules with their objects filled in, in processing order; a
// copy task per included file is appended to `copy_tasks`.
Task<Result<std::vector<ContentRule>, GenerateError>> build_content_rules(
    std::vector<ContentRule> rules, std::filesystem::path source_root, Url base_url,
    GenerateLocation location, std::vector<CopyTask>& copy_tasks);

}  // namespace korvel
