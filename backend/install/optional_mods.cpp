/*
 * Walks the metadata's mod entries and links or unlinks the jar of each one that the set names and
 * the system admits. The jar's file name alone picks the source in the store, while the whole
 * object path, checked by safe_join, picks the target in the game directory. Both are worked out
 * before either link call, so a bad path ends the walk with that entry untouched.
 */
#include "backend/install/optional_mods.hpp"

#include <optional>
#include <unordered_set>

#include "backend/install/optional_mod_link.hpp"
#include "instance/rules.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// The last component of an object path, "." and empty ones passed over;
// none when nothing is left or the last one is "..".
std::optional<std::string_view> jar_file_name(std::string_view path) {
  std::optional<std::string_view> last;
  size_t start = 0;
  // The bound includes size() itself, so a trailing slash gives one more empty part, which is
  // passed over: "mods/a.jar/" splits into "mods", "a.jar" and "", and the answer is "a.jar".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

}  // namespace

Task<Result<void, GeneralError>> sync_optional_mod_set(const fs::path& instance_dir,
                                                       const InstanceMetadata& metadata,
                                                       const OptionalModSet& set, bool enabled,
                                                       std::string_view os_name) {
  // Only membership counts here; an id without a mod entry is ignored.
  const std::unordered_set<std::string> wanted(set.mod_ids.begin(), set.mod_ids.end());
  const fs::path store = instance_optional_mods_dir(instance_dir);
  const fs::path game_dir = instance_minecraft_dir(instance_dir);
  for (const auto& entry : metadata.mod_entries) {
    if (!wanted.contains(entry.mod_id) || !os_list_includes_os(entry.os, os_name)) continue;
    auto name = jar_file_name(entry.object.path);
    // Checked when switching off too, although only linking uses the name.
    if (!name) {
      co_return Err(general_error_msg("optional mod entry has no jar filename: {}", entry.mod_id));
    }
    auto target = safe_join(game_dir, entry.object.path);
    if (!target) co_return Err(general_error_from(target.error()));
    Result<void, OptionalModLinkError> done;
    if (enabled) {
      done = co_await link_optional_mod(store / fs::path(std::string(*name)), std::move(*target));
    } else {
      done = co_await unlink_optional_mod(std::move(*target));
    }
    if (!done) co_return Err(general_error_from(done.error()));
  }
  co_return Result<void, GeneralError>{};
}

}  // namespace korvel
