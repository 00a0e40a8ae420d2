#pragma once
// Names inside the data directory and an instance directory, and the path
// helpers around them. Inside the data directory files are named by relative
// paths written with "/"; they become platform paths only where used, by
// appending each component to a root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/file_tasks.hpp"
#include "utils/paths_errors.hpp"
#include "utils/platform/platform.hpp"
#include "utils/url.hpp"

namespace korvel {

// Joins a segment onto a relative path: one leading "/" of the segment is
// dropped, and a "/" goes between unless `rel` is empty or ends with one.
std::string join_rel(std::string_view rel, std::string_view segment);

// Appends each non-empty component of `rel` to `root`, with the separator
// before it whenever the text so far is not empty ("." and ".." are kept:
// for trusted names only; outside input goes through `safe_join`).
std::string resolve_rel_text(std::string_view root, std::string_view rel, char separator);
std::filesystem::path resolve_rel(const std::filesystem::path& root, std::string_view rel);

// The one way a path from an outside document (a manifest, an archive, a
// library name, an asset index) is put below a root: `relative` is written
// with "/" and must consist of plain components. "..", ".", absolute
// paths, drive prefixes, backslashes, NUL and empty components (a leading,
// doubled or trailing "/") are refused.
Result<std::filesystem::path, UnsafePathError> safe_join(const std::filesystem::path& root,
                                                         std::string_view relative);

// True when `piece` from an outside document can name one file or directory
// below a root on its own: the test `safe_join` applies to each component,
// plus any "/" refused (the piece would name a path).
bool is_safe_segment(std::string_view piece);

// Where instances live: `<data>/instances`, one directory per instance id
// below it, and the files in an instance directory.
std::filesystem::path instances_dir(const std::filesystem::path& data_dir);
std::filesystem::path instance_dir(const std::filesystem::path& data_dir, std::string_view id);
std::filesystem::path instance_minecraft_dir(const std::filesystem::path& instance_dir);
std::filesystem::path instance_settings_path(const std::filesystem::path& instance_dir);
std::filesystem::path instance_optional_mods_dir(const std::filesystem::path& instance_dir);
std::filesystem::path local_instance_file_path(const std::filesystem::path& instance_dir);
std::filesystem::path instance_meta_path(const std::filesystem::path& instance_dir);

// Creates an instance directory with its missing parents; an existing one
// is fine. Blocking: call on the blocking pool. The error reads
// "Failed to create directory {}: {}".
Result<void, GeneralError> ensure_dir(const std::filesystem::path& instance_dir);
std::string logs_dir_name();
// The data directory's lock file, held by the launcher that runs on it.
std::string data_dir_lock_name();
std::string libraries_dir_name();
// "natives/<name>".
std::string natives_dir(std::string_view name);
// "<base>/<id>/<id>.json" and "<base>/<id>/<id>.jar"; callers pass "versions".
std::string version_json_path(std::string_view base, std::string_view id);
std::string version_jar_path(std::string_view base, std::string_view id);
// "<base>/indexes/<id>.json"; callers pass "assets".
std::string asset_index_path(std::string_view base, std::string_view id);
// "assets/objects/<first two characters>/<hash>", and the same reference
// without the "assets/objects/" prefix below the object server.
std::string asset_object_rel_path(std::string_view hash);
std::string asset_object_url_ref(std::string_view hash);
// The check task of one asset object: the target "assets/objects/<xx>/<hash>"
// below `root`, fetched from "<xx>/<hash>" below `base` (already ending with
// "/"), with the object's size and, only when `with_hash` is set, the hash
// as expected SHA-1. A hash that is not at least two ASCII letters and
// digits comes from a broken or hostile index and never becomes a path: the
// object gets no task (logged with its asset name). A URL that cannot be
// formed is the error.
Result<std::optional<FileCheckTask>, UrlParseError> asset_object_task(
    std::string_view name, std::string_view hash, std::optional<uint64_t> size,
    const std::filesystem::path& root, const Url& base, bool with_hash);

// The check tasks of every object of an asset index's object map (entries
// with `hash` and `size`), in the map's order; the first URL error ends it.
template <class ObjectMap>
Result<std::vector<FileCheckTask>, UrlParseError> asset_object_tasks(
    const ObjectMap& objects, const std::filesystem::path& root, const Url& base, bool with_hash) {
  std::vector<FileCheckTask> tasks;
  tasks.reserve(objects.size());
  for (const auto& [name, object] : objects) {
    auto task = asset_object_task(name, object.hash, object.size, root, base, with_hash);
    if (!task) return Err(std::move(task.error()));
    if (*task) tasks.push_back(std::move(**task));
  }
  return tasks;
}

// "<runtime dir>/bin/java" plus the platform's executable suffix.
std::string java_executable_path(std::string_view runtime_dir,
                                 platform::Os os = platform::host_os());

// Resolves `relative` below `base`, treating the base's path as a directory
// even without a trailing "/" (query and fragment of the base are kept for
// the resolution). A reference that cannot be resolved is the URL error.
Result<Url, UrlParseError> url_join(const Url& base, std::string_view relative);
// The same for references that cannot fail for valid input; a failure is a
// programming error and ends the process with "valid url join".
Url url_join_expect(const Url& base, std::string_view relative);
// Standard relative-reference resolution: a base whose path does not end
// with "/" loses its last segment. For references that cannot fail; a
// failure ends the process with "valid url join".
Url url_resolve_expect(const Url& base, std::string_view reference);

// The built-in base of the game vendor's asset object server (path "/"),
// parsed once; every call returns a copy.
Url resources_base_url();

// The long form of a path, or the system's error when it cannot be found.
Result<std::filesystem::path, IoError> long_path_name(const std::filesystem::path& path);

}  // namespace korvel
