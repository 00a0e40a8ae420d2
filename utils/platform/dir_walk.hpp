#pragma once
// Reading directories with plain path texts: a tree of thousands of files
// costs one descriptor read per directory and no parsed path per entry.
// Every call blocks, so use them from the blocking pool.

#include <string>
#include <vector>

#include "utils/error.hpp"
#include "utils/platform/file.hpp"

namespace korvel::platform {

struct DirEntry {
  // The directory's path, a "/" unless it already ends with one, the name.
  std::string path;
  // The entry itself, links not followed.
  EntryKind kind = EntryKind::Other;
  // A link whose target is a directory (false for a broken link).
  bool link_to_dir = false;

  bool operator==(const DirEntry&) const = default;
};

// Appends the entries of `dir` (links followed to reach it), in the order
// the system lists them, without "." and "..". The kind comes from the read
// itself; the system is asked for an entry's status only when the read
// leaves it untyped, and for a link's target. On failure the entries
// appended before stay; not found holds for a missing directory.
Result<void, IoError> read_dir(const std::string& dir, std::vector<DirEntry>& out);

// The entries of `root`, then those of each subdirectory in the order they
// were listed (breadth-first). Links are listed but never entered. The
// first error ends the walk.
Result<std::vector<DirEntry>, IoError> walk_dir(const std::string& root);

// Whether the status of `path`, links followed, can be read.
bool has_status(const std::string& path);

// What `path` is, links not followed; Missing when nothing has that name
// (also when a part of the way is not a directory).
Result<EntryKind, IoError> entry_kind(const std::string& path);

}  // namespace korvel::platform
