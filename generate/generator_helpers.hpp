#pragma once
// Small operations shared by the instance generator and the Forge installer
// run: absolute path texts for the installer command, logging a failed
// command's output, duplicate mod ids, version texts used as names, and a
// few text helpers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generate/instance_errors.hpp"
#include "generate/loader/forge_errors.hpp"
#include "instance/mod_entry.hpp"
#include "utils/error.hpp"
#include "utils/path_conversion_errors.hpp"
#include "utils/paths_errors.hpp"

namespace korvel {

// The canonical absolute form of an existing path as text (links resolved,
// invalid sequences replaced, a leading "\\?\" removed).
Result<std::string, ForgeCommandPathError> canonical_path_string(const std::filesystem::path& path);

// Logs each stream whose text is not blank at error level under
// generate::loader::forge as "{label} stdout:\n{text}" / "{label} stderr:\n{text}".
void log_forge_output(std::string_view label, std::string_view stdout_bytes,
                      std::string_view stderr_bytes);

// The first mod id listed twice for a common OS (an empty OS list overlaps
// every list).
std::optional<GenerateError> find_duplicate_mod_id(const std::vector<ModEntry>& entries);

// A version text from a remote list or the user, checked before it becomes
// a path component or URL segment: one plain segment, never empty, ".",
// "..", nor holding "/", "\" or NUL.
Result<void, UnsafePathError> check_version_segment(std::string_view text);

std::vector<std::string_view> strs_from_strings(const std::vector<std::string>& texts);
std::optional<std::string_view> first_string_view(const std::vector<std::string>& texts);
bool string_list_contains(const std::vector<std::string>& texts, std::string_view text);
std::string join_with_dash(std::string_view a, std::string_view b);
std::string join_with_dots(const std::vector<std::string>& texts);
// Components of a "/"-separated relative path; empty pieces are skipped,
// "." and ".." kept.
std::vector<std::string> relative_path_components(std::string_view path);
// Ascending by bytes; equal texts keep their order.
std::vector<std::string> sort_strings(std::vector<std::string> texts);

}  // namespace korvel

namespace korvel {

// `path` without the leading components of `prefix` (compared whole, empty
// components ignored).
Result<std::filesystem::path, StripPrefixError> strip_path_prefix(
    const std::filesystem::path& path, const std::filesystem::path& prefix);

}  // namespace korvel
