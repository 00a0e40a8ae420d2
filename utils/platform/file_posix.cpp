// The POSIX side of the file calls.
#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "utils/platform/entry_kind_posix.hpp"
#include "utils/platform/file.hpp"

namespace korvel::platform {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = 65536;

// Close-on-exec is set in the open itself, so no program started by another thread can inherit the
// descriptor in between.
int open_flags(const OpenOptions& options) {
  int flags = O_CLOEXEC | (options.write ? O_WRONLY : O_RDONLY);
  switch (options.create) {
    case Create::Never: break;
    case Create::OrTruncate: flags |= O_CREAT | O_TRUNC; break;
    // With O_EXCL the system checks and creates in one step, and a link of that name counts as
    // existing.
    case Create::Exclusive: flags |= O_CREAT | O_EXCL; break;
  }
  if (options.no_follow) flags |= O_NOFOLLOW;
  return flags;
}

// Callers pass the system call itself as the argument, so errno is still that of the call when it
// is read here.
Result<File, IoError> adopt(int fd) {
  if (fd < 0) return Err(IoError::last());
  return File(fd);
}

}  // namespace

File::~File() {
  if (native_ >= 0) ::close(native_);
}

// The source is left at -1, so its destructor closes nothing and each descriptor keeps a single
// owner.
File::File(File&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check, moving a file onto itself would close the descriptor it is meant to keep.
  // Otherwise the old descriptor is closed first; this is how assigning an empty `DirLock` over a
  // held one frees the lock.
  if (this != &other) {
    if (native_ >= 0) ::close(native_);
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

Result<void, IoError> File::close() {
  if (native_ < 0) return {};
  // The descriptor is gone whatever close reports; it is never retried.
  if (::close(std::exchange(native_, -1)) != 0) return Err(IoError::last());
  return {};
}

Result<File, IoError> open_file(const fs::path& path, const OpenOptions& options) {
  return adopt(::open(path.c_str(), open_flags(options), static_cast<mode_t>(options.mode)));
}

namespace {

// Reads until `size` bytes or the end, through `read(got)`, which reads
// into the rest of the buffer after `got` bytes.
template <class Read>
Result<size_t, IoError> read_until_full(size_t size, Read read) {
  // A single read may return less than was asked for, so the count is carried on: with 100 bytes
  // wanted and 60 delivered, the next call asks for 40 at position 60. A count below `size` tells
  // the caller that the file ended.
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(got);
    if (n < 0) {
      // The signal came before any byte was read, so the same call can simply be made again.
      if (errno == EINTR) continue;
      return Err(IoError::last());
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

Result<size_t, IoError> read_full(const File& file, char* buf, size_t size) {
  return read_until_full(size,
                         [&](size_t got) { return ::read(file.native(), buf + got, size - got); });
}

Result<size_t, IoError> read_full_at(const File& file, uint64_t offset, char* buf, size_t size) {
  return read_until_full(size, [&](size_t got) {
    // pread doesn't move the position, so the offset has to advance by what has already arrived.
    return ::pread(file.native(), buf + got, size - got, static_cast<off_t>(offset + got));
  });
}

Result<std::string, IoError> read_all(const File& file) {
  struct stat st {};
  if (::fstat(file.native(), &st) != 0) return Err(IoError::last());
  // Checked up front so that the error doesn't depend on what a read of a directory reports.
  if (S_ISDIR(st.st_mode)) return Err(IoError::from_errno(EISDIR));
  std::string out;
  // A regular file is read into a string of its size in one allocation;
  // whatever follows (a file that grew, or one of unknown size) by chunks.
  size_t have = 0;
  // The size is only a hint. A file that shrank, or one whose position isn't at its start, ends
  // early and is cut to what arrived.
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    out.resize(static_cast<size_t>(st.st_size));
    while (have < out.size()) {
      ssize_t n = ::read(file.native(), out.data() + have, out.size() - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Err(IoError::last());
      }
      if (n == 0) {
        out.resize(have);
        return out;
      }
      have += static_cast<size_t>(n);
    }
  }
  // The end of a file that kept its size shows without a chunk buffer:
  // small files are read often (settings of every instance on each build).
  char probe[256];
  std::vector<char> chunk;
  for (;;) {
    // The first read goes to the small buffer on the stack. For a file of 1000 bytes that kept its
    // size it returns 0, and nothing more is allocated. Only when it does deliver bytes is the
    // large buffer made, and later reads use that one.
    char* buf = chunk.empty() ? probe : chunk.data();
    size_t size = chunk.empty() ? sizeof probe : chunk.size();
    ssize_t n = ::read(file.native(), buf, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(IoError::last());
    }
    // The one way out without an error: the end is known by an empty read, never by a short one.
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
    if (chunk.empty()) chunk.resize(kReadChunk);
  }
}

Result<std::string, IoError> read_file(const fs::path& path) {
  auto file = open_file(path);
  if (!file) return Err(file.error());
  return read_all(*file);
}

Result<void, IoError> write_all(const File& file, std::string_view data) {
  while (!data.empty()) {
    // A write may take only part of the data; the view is then shortened by that part and the rest
    // offered again. After an error the file may hold the beginning of the data.
    ssize_t n = ::write(file.native(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(IoError::last());
    }
    // Going on after a write of nothing could loop forever.
    if (n == 0) return Err(IoError::other("failed to write whole buffer"));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void, IoError> flush(const File& file) {
  while (::fsync(file.native()) != 0) {
    if (errno != EINTR) return Err(IoError::last());
  }
  return {};
}

Result<void, IoError> rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Err(IoError::last());
  return {};
}

Result<bool, IoError> rename_if_free(const fs::path& from, const fs::path& to) {
  // The system checks for `to` and renames in one step, so a name that appears meanwhile is not
  // replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // These two codes mean that the flag or the call isn't supported; any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return Err(IoError::last());
  // A file system without the no-replace rename: a hard link never
  // replaces, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return Err(IoError::last());
  }
  // Until this succeeds the file has both names, so an error here leaves it reachable under
  // either.
  if (::unlink(from.c_str()) != 0) return Err(IoError::last());
  return true;
}

Result<void, IoError> remove_file(const fs::path& path) {
  // A missing file counts as success, so removing twice is harmless.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Err(IoError::last());
  return {};
}

Result<bool, IoError> make_fresh_dir(const fs::path& dir, uint32_t mode) {
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // EEXIST comes for whatever has the name, a file or a link included, so false doesn't promise a
  // directory.
  if (errno == EEXIST) return false;
  return Err(IoError::last());
}

// The order matters: the flush needs the open descriptor, and closing by hand instead of leaving
// it to the destructor lets an error from close reach the caller.
Result<void, IoError> flush_dir(const fs::path& dir) {
  auto opened = open_dir(dir.empty() ? fs::path(".") : dir);
  if (!opened) return Err(opened.error());
  if (auto flushed = flush(*opened); !flushed) return flushed;
  return opened->close();
}

Result<File, IoError> open_dir(const fs::path& dir) {
  return adopt(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Result<File, IoError> duplicate(const File& file) {
  // The copy shares position and status flags with the original but is closed on its own.
  // Close-on-exec isn't carried over by a duplicate, so the call asks for it.
  return adopt(::fcntl(file.native(), F_DUPFD_CLOEXEC, 0));
}

Result<File, IoError> open_dir_at(const File& dir, const fs::path& name) {
  // O_NOFOLLOW and O_DIRECTORY together make the open fail when a link or a file has taken the
  // name.
  return adopt(
      ::openat(dir.native(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Result<void, IoError> make_dir_at(const File& dir, const fs::path& name) {
  // Whatever already has the name passes here, even a file; `open_dir_at` is the call that fails
  // when it isn't a directory.
  if (::mkdirat(dir.native(), name.c_str(), 0777) != 0 && errno != EEXIST) {
    return Err(IoError::last());
  }
  return {};
}

Result<void, IoError> remove_file_at(const File& dir, const fs::path& name) {
  // With flags of 0 unlinkat refuses directories.
  if (::unlinkat(dir.native(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return Err(IoError::last());
  }
  return {};
}

Result<File, IoError> open_file_at(const File& dir, const fs::path& name,
                                   const OpenOptions& options) {
  // The flag is added whatever `options.no_follow` says.
  return adopt(::openat(dir.native(), name.c_str(), open_flags(options) | O_NOFOLLOW,
                        static_cast<mode_t>(options.mode)));
}

Result<EntryKind, IoError> entry_kind_at(const File& dir, const fs::path& name) {
  struct stat st {};
  if (::fstatat(dir.native(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Unlike `entry_kind`, only ENOENT counts as Missing here; ENOTDIR is returned as an error.
    if (errno == ENOENT) return EntryKind::Missing;
    return Err(IoError::last());
  }
  return entry_kind_of_mode(st.st_mode);
}

Result<std::string, IoError> read_link_at(const File& dir, const fs::path& name) {
  // A target may be longer than any first guess; grow until it fits.
  std::string out(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(dir.native(), name.c_str(), out.data(), out.size());
    if (n < 0) return Err(IoError::last());
    // readlinkat cuts a long target without saying so, and a full buffer may be a cut one. So 255
    // bytes in 256 are taken as complete, while 256 lead to another try with 512. No terminating
    // zero is written, hence the resize to the count.
    if (static_cast<size_t>(n) < out.size()) {
      out.resize(static_cast<size_t>(n));
      return out;
    }
    out.resize(out.size() * 2);
  }
}

Result<FileStatus, IoError> file_status(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(IoError::last());
  return FileStatus{S_ISREG(st.st_mode), S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size)};
}

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  // The regular file check is needed because execute permission on a directory means that it may
  // be entered. access decides by the real user id, not the effective one.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

namespace {

// Both times become one number each: 2 seconds and 5 nanoseconds give 2'000'000'005. The change
// time also moves when only the permissions or the modification time are set, so a file whose
// modification time was put back still compares as different.
FileIdentity identity_of(const struct stat& st) {
  auto ns = [](const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<int64_t>(t.tv_nsec);
  };
  return FileIdentity{static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size),
                      ns(st.st_mtim),
                      ns(st.st_ctim),
                      S_ISDIR(st.st_mode)};
}

}  // namespace

Result<FileIdentity, IoError> file_identity(const File& file) {
  struct stat st {};
  // Asks through the descriptor, so the answer is about the opened file even if its name now leads
  // to another.
  if (::fstat(file.native(), &st) != 0) return Err(IoError::last());
  return identity_of(st);
}

Result<FileIdentity, IoError> path_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(IoError::last());
  return identity_of(st);
}

Result<FileIdentity, IoError> identity_at(const File& dir, const std::string& name) {
  struct stat st {};
  // Flags of 0 follow a link, so the identity is that of its target, as in `path_identity`.
  if (::fstatat(dir.native(), name.c_str(), &st, 0) != 0) return Err(IoError::last());
  return identity_of(st);
}

}  // namespace korvel::platform

#endif
