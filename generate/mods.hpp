#pragma once
// The mod list of a generated instance (given by the caller, scanned from
// the source's "mods" directory when publishing, or none), the operating
// systems scanned jars are for, and the check of the mod sync policy
// against the list.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "generate/generate_spec.hpp"
#include "generate/include_objects.hpp"
#include "generate/instance_errors.hpp"
#include "generate/mod_glob.hpp"
#include "instance/mod_entry.hpp"
#include "instance/mod_sync_settings.hpp"
#include "utils/error.hpp"
#include "utils/files.hpp"
#include "utils/runtime.hpp"

namespace korvel {

struct ModOsGlob {
  ModGlob glob;
  // Sorted by bytes, without repeats.
  std::vector<std::string> os;
};

// Every name must be "windows", "osx" or "linux"; then the glob compiles.
Result<ModOsGlob, GenerateError> compile_mod_os_glob(const std::string& glob,
                                                     const std::vector<std::string>& os);

// The jars directly in "<source_root>/mods" ("jar" extension exactly), each
// with its mod id, its object and the OS list of the globs its file name
// matches. A missing mods directory gives none and compiles no glob.
Task<Result<std::vector<ModEntry>, GenerateError>> scan_mod_jars(
    std::filesystem::path source_root, Url base_url, std::string instance_path,
    std::unordered_set<std::string> blocked,
    std::vector<std::pair<std::string, std::vector<std::string>>> mod_globs);

// The mod list, sorted by mod id: `given` when there is one, else (when
// both are set) the scan of `source_root`, whose jars get copy tasks to the
// game directory.
Task<Result<std::vector<ModEntry>, GenerateError>> choose_mod_list(
    std::optional<std::vector<ModEntry>> given, const GenerateSpec& spec,
    const GenerateLocation& location, std::vector<CopyTask>& copy_tasks);

// Blocked ids absent, required and optional ids present, no id in two
// policies, no optional set id twice.
Result<void, GenerateError> check_mod_sync_policy(const ModSyncSettings& policy,
                                                  const std::vector<ModEntry>& mods);

}  // namespace korvel
