/*
 * Builds the mod list of an instance and checks the mod sync policy against it. choose_mod_list
 * takes the caller's list or runs scan_mod_jars, and either way sorts by mod id and refuses
 * duplicates before handing the list on. The scan compiles the OS globs first, then reads an id,
 * an OS list and an object for each jar. check_mod_sync_policy is a separate step for the finished
 * list, and the one that tests a given list for blocked ids. The first failure ends each step with
 * a GenerateError.
 */
#include "generate/mods.hpp"

#include <algorithm>
#include <system_error>

#include "generate/generator_helpers.hpp"
#include "utils/logging.hpp"
#include "utils/mod_id.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "generate::instance";

// The comparison is exact, so "Windows" and "macos" are both unknown.
bool known_os(std::string_view os) { return os == "windows" || os == "osx" || os == "linux"; }

// The sort is stable because one id may occur several times for different systems: a[windows]
// followed by a[linux] keeps that order.
void sort_by_mod_id(std::vector<ModEntry>& mods) {
  std::stable_sort(mods.begin(), mods.end(),
                   [](const ModEntry& a, const ModEntry& b) { return a.mod_id < b.mod_id; });
}

// The OS list of the first glob the name matches; every later match must
// name the same systems.
Result<std::vector<std::string>, GenerateError> os_for_file_name(
    const std::vector<ModOsGlob>& globs, const std::string& name) {
  // Points into `globs`, which does not change during the loop; null means that nothing has
  // matched yet.
  const ModOsGlob* kept = nullptr;
  for (const auto& entry : globs) {
    if (!entry.glob.matches(name)) continue;
    if (!kept) {
      // Lists can be compared element by element because compile_mod_os_glob has sorted them and
      // removed repeats: {"linux", "windows", "windows"} and {"windows", "linux"} both arrive as
      // linux, windows.
      kept = &entry;
    } else if (kept->os != entry.os) {
      return Err(GenerateError(GenerateError::ConflictingModOs{name}));
    }
  }
  // A name that matches no glob gets an empty list, not an error.
  return kept ? kept->os : std::vector<std::string>{};
}

}  // namespace

Result<ModOsGlob, GenerateError> compile_mod_os_glob(const std::string& glob,
                                                     const std::vector<std::string>& os) {
  for (const auto& name : os) {
    if (!known_os(name)) return Err(GenerateError(GenerateError::UnknownOs{name}));
  }
  auto compiled = ModGlob::compile(glob);
  if (!compiled) {
    return Err(GenerateError(GenerateError::InvalidModGlob{glob, std::move(compiled.error())}));
  }
  std::vector<std::string> names = sort_strings(os);
  // std::unique drops only neighbouring repeats, so the names must already be sorted here.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return ModOsGlob{std::move(*compiled), std::move(names)};
}

// The arguments are taken by value so that the coroutine owns them across its suspensions,
// whatever the caller does with its own copies.
Task<Result<std::vector<ModEntry>, GenerateError>> scan_mod_jars(
    fs::path source_root, Url base_url, std::string instance_path,
    std::unordered_set<std::string> blocked,
    std::vector<std::pair<std::string, std::vector<std::string>>> mod_globs) {
  const fs::path mods_dir = source_root / "mods";
  std::error_code ec;
  // The error_code overload does not throw; a path that cannot be examined counts as no mods
  // directory.
  if (!fs::is_directory(mods_dir, ec)) co_return std::vector<ModEntry>{};

  std::vector<ModOsGlob> globs;
  globs.reserve(mod_globs.size());
  // Every glob is compiled before the directory is listed, so a bad one fails the scan even if no
  // jar would have been tested against it.
  for (const auto& [glob, os] : mod_globs) {
    auto compiled = compile_mod_os_glob(glob, os);
    if (!compiled) co_return Err(std::move(compiled.error()));
    globs.push_back(std::move(*compiled));
  }

  std::vector<DirEntryInfo> listing;
  if (auto listed = co_await list_dir(mods_dir, listing); !listed) {
    co_return Err(GenerateError(IncludeRulesError(std::move(listed.error()))));
  }

  std::vector<ModEntry> mods;
  for (const auto& entry : listing) {
    const fs::path& path = entry.path;
    // Exactly "jar": ".JAR" and a bare ".jar" are not mod jars.
    if (path.extension() != ".jar") continue;
    // Used only in messages, where replaced bytes do no harm; the real file name is tested
    // strictly further down.
    const std::string path_text = utf8_lossy(path.string());

    auto id = co_await read_mod_id_with_fallback(path);
    // There are two layers: a failed read ends the scan, while a successful read that holds no id
    // only skips the jar with a warning.
    if (!id) {
      co_return Err(GenerateError(GenerateError::ModIdExtract{path_text, id.error().display()}));
    }
    if (!*id) {
      log_warn(kTarget, "Skipping {}, failed to extract mod id", path_text);
      continue;
    }
    std::string mod_id = std::move(**id);
    // Tested before the object is built, so a blocked jar ends the scan without that work.
    if (blocked.contains(mod_id)) {
      co_return Err(GenerateError(GenerateError::BlockedModInPack{mod_id}));
    }
    const std::string name = path.filename().string();
    // The name becomes part of the object's path, so it has to be valid UTF-8 as it stands.
    if (name.empty() || !is_valid_utf8(name)) {
      co_return Err(GenerateError(GenerateError::ModIdExtract{path_text, "missing file name"}));
    }
    auto os = os_for_file_name(globs, name);
    if (!os) co_return Err(std::move(os.error()));

    auto object =
        co_await include_file_object(source_root, "mods/" + name, base_url, instance_path);
    if (!object) co_return Err(GenerateError(std::move(object.error())));
    mods.push_back(ModEntry{std::move(mod_id), std::move(*object), std::move(*os)});
  }
  co_return mods;
}

Task<Result<std::vector<ModEntry>, GenerateError>> choose_mod_list(
    std::optional<std::vector<ModEntry>> given, const GenerateSpec& spec,
    const GenerateLocation& location, std::vector<CopyTask>& copy_tasks) {
  // A given list wins even when a scan would be possible, and adds no copy tasks.
  if (given) {
    sort_by_mod_id(*given);
    if (auto duplicate = find_duplicate_mod_id(*given)) co_return Err(std::move(*duplicate));
    co_return std::move(*given);
  }
  if (!spec.source_root || !spec.publish) co_return std::vector<ModEntry>{};

  // Copies the settings into the plain containers that scan_mod_jars takes over.
  std::unordered_set<std::string> blocked(spec.mod_sync.blocked.begin(),
                                          spec.mod_sync.blocked.end());
  std::vector<std::pair<std::string, std::vector<std::string>>> globs(spec.mod_globs.begin(),
                                                                      spec.mod_globs.end());
  auto mods = co_await scan_mod_jars(*spec.source_root, spec.publish->base_url,
                                     location.instance_path, std::move(blocked), std::move(globs));
  if (!mods) co_return Err(std::move(mods.error()));
  sort_by_mod_id(*mods);
  if (auto duplicate = find_duplicate_mod_id(*mods)) co_return Err(std::move(*duplicate));
  const fs::path game_dir = location.game_dir();
  for (const auto& mod : *mods) {
    // The object's path is relative, so the same "mods/<name>" is placed below both the source
    // root and the game directory. Tasks are appended in mod id order, and those added before a
    // failing path stay in the vector.
    auto source = include_path_below(*spec.source_root, mod.object.path);
    auto target = include_path_below(game_dir, mod.object.path);
    if (!source) co_return Err(GenerateError(std::move(source.error())));
    if (!target) co_return Err(GenerateError(std::move(target.error())));
    copy_tasks.push_back(CopyTask{std::move(*source), std::move(*target)});
  }
  co_return std::move(*mods);
}

Result<void, GenerateError> check_mod_sync_policy(const ModSyncSettings& policy,
                                                  const std::vector<ModEntry>& mods) {
  std::unordered_set<std::string> pack;
  // A set is enough here: an id with one jar per system counts once.
  for (const auto& mod : mods) pack.insert(mod.mod_id);
  // Shared by all the policies, so an id listed twice conflicts whether the repeat is within one
  // policy or across two.
  std::unordered_set<std::string> seen;
  for (const auto& id : policy.blocked) {
    if (pack.contains(id)) return Err(GenerateError(GenerateError::BlockedModInPack{id}));
    if (!seen.insert(id).second) {
      return Err(GenerateError(GenerateError::ConflictingModSyncPolicy{id}));
    }
  }
  // Presence is tested before repetition. With "a" required and also in an optional set, the first
  // call records it and the second finds it in `seen` and reports the conflict.
  auto check_present = [&](const std::string& id) -> Result<void, GenerateError> {
    if (!pack.contains(id)) return Err(GenerateError(GenerateError::OverrideModNotInPack{id}));
    if (!seen.insert(id).second) {
      return Err(GenerateError(GenerateError::ConflictingModSyncPolicy{id}));
    }
    return {};
  };
  for (const auto& id : policy.required) {
    if (auto ok = check_present(id); !ok) return ok;
  }
  std::unordered_set<std::string> set_ids;
  for (const auto& set : policy.optional_sets) {
    // Tested before the members, so a repeated set id is reported even if that set also names a
    // mod that is not in the pack.
    if (!set_ids.insert(set.id).second) {
      return Err(GenerateError(GenerateError::DuplicateOptionalSet{set.id}));
    }
    for (const auto& id : set.mod_ids) {
      if (auto ok = check_present(id); !ok) return ok;
    }
  }
  return {};
}

}  // namespace korvel
