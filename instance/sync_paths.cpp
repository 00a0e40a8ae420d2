/*
 * Tests and takes apart "/"-separated paths purely as text, without touching the disk. The three
 * public functions share one scanning loop, but the jar name is split at "/" only.
 */
#include "instance/sync_paths.hpp"

namespace korvel {

namespace {

// Plain "..", "..." and ".. ." all count as the parent; "..a" does not.
bool names_parent(std::string_view part) {
  if (part.size() < 2 || part[0] != '.' || part[1] != '.') return false;
  return part.find_first_not_of(". ", 2) == std::string_view::npos;
}

}  // namespace

bool path_leaves_game_dir(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return true;
  bool any_part = false;
  size_t start = 0;
  // The "<=" lets the loop see the empty part after a trailing separator, and the single empty
  // part of an empty path.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (names_parent(part)) return true;
    if (!part.empty() && part != ".") any_part = true;
    start = end + 1;
  }
  return !any_part;
}

bool path_has_dot_or_empty_part(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (part.empty() || part == ".") return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> jar_file_name(std::string_view object_path) {
  std::string_view last;
  size_t start = 0;
  while (start <= object_path.size()) {
    size_t end = object_path.find('/', start);
    if (end == std::string_view::npos) end = object_path.size();
    auto part = object_path.substr(start, end - start);
    // Overwriting on each usable part leaves the last one: "mods/a.jar/." gives "a.jar".
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == "..") return std::nullopt;
  return std::string(last);
}

}  // namespace korvel
