#pragma once
// Configuration-file overrides: a content rule's options (a key path and a
// JSON value each) set in a game or mod config file in JSON, YAML, TOML or
// properties form. JSON and YAML go through one value tree and are written
// back whole (a YAML file's documents after the first stay as they were);
// TOML is edited in place, so every byte outside the edited value stays as
// the user or the mod left it; properties files are edited line by line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/content_config_errors.hpp"
#include "instance/content_rule.hpp"
#include "instance/sync_plan.hpp"
#include "utils/error.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// "Json", "Yaml", "Toml" or "Properties".
std::string_view config_type_display_name(ConfigType type);

// The text a missing file starts from.
std::string_view default_config_text(ConfigType type);

// Reads the task's file (or starts from the default text), applies every
// option in order and writes the result back atomically, also when nothing
// changed. The parent directory is never created. A failing option leaves
// the file as it was.
Task<Result<void, ContentConfigError>> run_config_task(ConfigTask task);

// The editing step alone: the new text of a file of `type` holding `text`.
// `path` only names the file in error texts.
Result<std::string, ContentConfigError> edit_config_text(ConfigType type, std::string_view text,
                                                         const std::vector<ConfigOption>& options,
                                                         const std::filesystem::path& path);

// " while applying option " and the key as a compact JSON array, appended to
// a structure error's message; other errors pass unchanged.
ContentConfigError with_option_context(ContentConfigError error, const std::vector<KeyPart>& key);

// "{format} config {path}: {message}" for a structure error; other errors
// pass unchanged.
ContentConfigError with_file_context(ContentConfigError error, ConfigType type,
                                     const std::filesystem::path& path);

// A value as TOML source text, or the structure message that refuses it
// (null anywhere, an integer beyond the signed 64-bit range).
Result<std::string, std::string> json_to_toml_value(const JsonValue& value);

// A key line of a properties file: where its key is and which separator it
// uses. None for blank lines, comments and lines without "=" or ":".
struct PropertiesLine {
  std::string_view key;
  char separator = '=';
};
std::optional<PropertiesLine> parse_properties_line(std::string_view line);

}  // namespace korvel
