#pragma once
// What a POSIX file mode says an entry is; for the platform layer's own
// POSIX sources.

#include <sys/stat.h>

#include "utils/platform/file.hpp"

namespace korvel::platform {

inline EntryKind entry_kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace korvel::platform
