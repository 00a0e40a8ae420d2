/*
 * Builds the normalised keys by which the sync compares paths, and the delete list that uses them
 * to refuse duplicates.
 */
#include "instance/sync_plan.hpp"

#include <algorithm>
#include <type_traits>

#include "utils/parallel_for.hpp"

namespace korvel {

PathKey::PathKey(std::string_view text) {
  joined_.reserve(text.size() + 1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    auto part = text.substr(start, end - start);
    if (!part.empty() && part != ".") {
      joined_.append(part);
      // The NUL keeps component borders apart; without it "ab/c" and "a/bc" would share a key.
      joined_.push_back('\0');
    }
    start = end + 1;
  }
}

PathKey::PathKey(const std::filesystem::path& path) {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
    *this = PathKey(std::string_view(path.native()));
  } else {
    *this = PathKey(std::string_view(path.string()));
  }
}

std::vector<PathKey> check_task_keys(const std::vector<FileCheckTask>& tasks) {
  // Thousands of asset objects cost milliseconds of allocation on one
  // thread.
  constexpr size_t kKeysPerThread = 1024;
  constexpr size_t kMaxThreads = 8;
  std::vector<PathKey> keys(tasks.size());
  // The division rounds down: 1,023 tasks ask for 0 threads, 2,048 for 2, and 8,192 or more for 8.
  parallel_for(tasks.size(), std::min(kMaxThreads, tasks.size() / kKeysPerThread),
               [&](size_t i) { keys[i] = PathKey(tasks[i].path); });
  return keys;
}

bool DeleteList::push(std::filesystem::path path) {
  // The key is made before the path is moved from.
  if (!keys_.insert(PathKey(path)).second) return false;
  paths_.push_back(std::move(path));
  return true;
}

bool DeleteList::contains(const std::filesystem::path& path) const {
  return keys_.contains(PathKey(path));
}

}  // namespace korvel
