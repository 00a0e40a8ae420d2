// The POSIX side of the directory reads.
#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/platform/dir_walk.hpp"
#include "utils/platform/entry_kind_posix.hpp"

namespace korvel::platform {

namespace {

// Reads the open directory `fd` (closed here) into `out`, each path
// `prefix` followed by the name.
Result<void, IoError> read_open_dir(int fd, const std::string& prefix, std::vector<DirEntry>& out) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // Saved before the close below, which may change errno. A failed fdopendir leaves the
    // descriptor with this function.
    auto error = IoError::last();
    ::close(fd);
    return Err(error);
  }
  // From here the stream owns `fd`, and closedir closes both on every return. Until then `fd`
  // stays usable for the fstatat calls.
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  for (;;) {
    // readdir returns null at the end and on failure alike and leaves errno alone at the end, so
    // only a cleared errno tells the two apart.
    errno = 0;
    const struct dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) return Err(IoError::last());
      return {};
    }
    const char* name = ent->d_name;
    // Skips exactly "." and ".."; names such as ".git" or "..." are kept.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    DirEntry entry;
    switch (ent->d_type) {
      case DT_REG: entry.kind = EntryKind::File; break;
      case DT_DIR: entry.kind = EntryKind::Directory; break;
      case DT_LNK: entry.kind = EntryKind::Link; break;
      case DT_UNKNOWN: {
        struct stat st {};
        // An entry removed since it was listed fails here and ends the read with that error.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Err(IoError::last());
        entry.kind = entry_kind_of_mode(st.st_mode);
        break;
      }
      default: entry.kind = EntryKind::Other; break;
    }
    if (entry.kind == EntryKind::Link) {
      struct stat st {};
      // Flags of 0 follow the link. A target that can't be reached gives false, not an error.
      entry.link_to_dir = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entry.path.reserve(prefix.size() + std::strlen(name));
    entry.path.append(prefix).append(name);
    out.push_back(std::move(entry));
  }
}

// "a" becomes "a/", while "/" stays as it is, so that its entries read "/etc" and not "//etc".
std::string prefix_of(const std::string& dir) {
  if (dir.empty() || dir.back() == '/') return dir;
  return dir + '/';
}

}  // namespace

Result<void, IoError> read_dir(const std::string& dir, std::vector<DirEntry>& out) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err(IoError::last());
  return read_open_dir(fd, prefix_of(dir), out);
}

Result<std::vector<DirEntry>, IoError> walk_dir(const std::string& root) {
  std::vector<DirEntry> entries;
  if (auto first = read_dir(root, entries); !first) return Err(first.error());
  // `entries` is both the result and the queue: each directory read appends to it behind `i`, so
  // the size is asked again on every turn, and the order comes out breadth-first.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != EntryKind::Directory) continue;
    // By its whole path, one directory open at a time; a link that took
    // the directory's place since it was listed is not followed (a trailing
    // "/" would follow it).
    int fd = ::open(entries[i].path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Err(IoError::last());
    // A string of its own, since appending may move the entries and with them the path it was
    // built from.
    std::string prefix = entries[i].path + '/';
    if (auto listed = read_open_dir(fd, prefix, entries); !listed) return Err(listed.error());
  }
  return entries;
}

bool has_status(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<EntryKind, IoError> entry_kind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // errno is looked at before any other call can change it.
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::Missing;
    return Err(IoError::last());
  }
  return entry_kind_of_mode(st.st_mode);
}

}  // namespace korvel::platform

#endif
