#pragma once
// How the sync reads the "/"-separated paths of mod entries and content
// rules: which ones stay inside the game directory, where they land, and the
// jar file name of a mod entry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// True when the path must not be used below the game directory: a part
// (split at "/" and "\") is "..", or ".." followed only by dots and spaces
// (which the game's platform drops), or holds a NUL; or no part is left once
// empty and "." parts are dropped (the path names the directory itself).
bool path_leaves_game_dir(std::string_view path);

// True when a part (split at "/" and "\") is "." or empty, as from a
// leading, doubled or trailing separator. Such a path may name a directory
// where a file belongs ("saves/." is "saves"), so the sync does not use it.
bool path_has_dot_or_empty_part(std::string_view path);

// A path the sync places nothing at: one of the two above.
inline bool unusable_sync_path(std::string_view path) {
  return path_leaves_game_dir(path) || path_has_dot_or_empty_part(path);
}

// The last "/"-separated part of an object path, skipping empty and "."
// parts from the end; none when nothing is left or that part is "..".
std::optional<std::string> jar_file_name(std::string_view object_path);

}  // namespace korvel
