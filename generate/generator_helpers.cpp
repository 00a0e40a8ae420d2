/*
 * Holds small helpers without shared state: they turn paths and command output into text, check
 * mod lists and version names, and split, join and sort strings. Beyond their arguments, they
 * touch only the file system, to resolve a path, and the log. Failures come back as results or
 * optionals for the caller to handle.
 */
#include "generate/generator_helpers.hpp"

#include <algorithm>
#include <system_error>

#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace {
constexpr std::string_view kForgeTarget = "generate::loader::forge";
constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
}  // namespace

Result<std::string, ForgeCommandPathError> canonical_path_string(
    const std::filesystem::path& path) {
  std::error_code ec;
  // Resolving fails when the path does not exist, so the file must be there before the call. The
  // error_code overload turns that into an Err instead of an exception.
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return Err(ForgeCommandPathError(IoError(ec)));
  std::string text = utf8_lossy(canonical.string());
  if (std::string_view(text).starts_with(kVerbatimPrefix)) text.erase(0, kVerbatimPrefix.size());
  return text;
}

void log_forge_output(std::string_view label, std::string_view stdout_bytes,
                      std::string_view stderr_bytes) {
  const std::string out = utf8_lossy(stdout_bytes);
  // Trimming only decides whether to log; the logged text keeps its own blanks and line breaks.
  if (!trim_white_space(out).empty()) log_error(kForgeTarget, "{} stdout:\n{}", label, out);
  const std::string err = utf8_lossy(stderr_bytes);
  if (!trim_white_space(err).empty()) log_error(kForgeTarget, "{} stderr:\n{}", label, err);
}

std::optional<GenerateError> find_duplicate_mod_id(const std::vector<ModEntry>& entries) {
  // Compares each pair once. With the same id listed for windows, for linux and with no OS, the
  // first two do not clash, but the first and third do, and that id is reported.
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = i + 1; j < entries.size(); ++j) {
      const ModEntry& a = entries[i];
      const ModEntry& b = entries[j];
      if (a.mod_id != b.mod_id) continue;
      bool overlap = a.os.empty() || b.os.empty() ||
                     std::any_of(a.os.begin(), a.os.end(), [&](const std::string& os) {
                       return string_list_contains(b.os, os);
                     });
      if (overlap) return GenerateError(GenerateError::DuplicateModId{a.mod_id});
    }
  }
  return std::nullopt;
}

Result<void, UnsafePathError> check_version_segment(std::string_view text) {
  if (is_safe_segment(text)) return {};
  // The path rules name what is wrong; what they let through (more than one
  // component) is still not one name, and neither is ".".
  if (text != ".") {
    // Only the error is of use here; a path that joins without one is dropped, and the text is
    // refused below.
    if (auto joined = safe_join({}, text); !joined) return Err(std::move(joined.error()));
  }
  return Err(UnsafePathError(UnsafePathError::NotOneComponent{std::string(text)}));
}

// The views point into `texts`, which must outlive them and stay unchanged.
std::vector<std::string_view> strs_from_strings(const std::vector<std::string>& texts) {
  return std::vector<std::string_view>(texts.begin(), texts.end());
}

// The view is valid only as long as the first string of `texts` is.
std::optional<std::string_view> first_string_view(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::nullopt;
  return std::string_view(texts.front());
}

bool string_list_contains(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string join_with_dash(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out.append(a).append("-").append(b);
  return out;
}

std::string join_with_dots(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The dot goes before each text but the first, so one text comes back as it is and an empty
    // list gives "".
    if (i) out += '.';
    out += texts[i];
  }
  return out;
}

std::vector<std::string> relative_path_components(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  // "/a//b" gives "a" and "b": the pieces before the first slash and between the double slashes
  // have no length and are skipped. At the last piece `slash` becomes the size, so `start` moves
  // one past it and the loop ends.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == path.npos) slash = path.size();
    if (slash > start) out.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

std::vector<std::string> sort_strings(std::vector<std::string> texts) {
  // Sorts the function's own copy, so the caller's list keeps its order unless it was moved in.
  std::stable_sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace korvel

namespace korvel {

Result<std::filesystem::path, StripPrefixError> strip_path_prefix(
    const std::filesystem::path& path, const std::filesystem::path& prefix) {
  // Walks both paths side by side, comparing components as written: nothing is resolved, and
  // "/w/lib" is no prefix of "/w/libraries/a.jar", as "lib" and "libraries" differ.
  auto it = path.begin();
  for (const auto& want : prefix) {
    // A trailing "/" in the prefix yields an empty last component; skipping it makes "/w/lib/"
    // work like "/w/lib".
    if (want.empty()) continue;
    while (it != path.end() && it->empty()) ++it;
    if (it == path.end() || *it != want) {
      return Err(StripPrefixError(StripPrefixError::PrefixNotFound{}));
    }
    ++it;
  }
  // Stays empty when path and prefix have the same components, which counts as success.
  std::filesystem::path rest;
  for (; it != path.end(); ++it) {
    if (!it->empty()) rest /= *it;
  }
  return rest;
}

}  // namespace korvel
