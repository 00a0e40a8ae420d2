#pragma once
// Files by descriptor: the few system calls the file layer is built on.
// Every call blocks, so use them from the blocking pool. Reads and writes
// resume after an interrupted system call; errors are the system's own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace korvel::platform {

// An open file or directory, owned: closed when dropped.
class File {
 public:
  using Native = int;

  File() = default;
  explicit File(Native native) : native_(native) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return native_ >= 0; }
  Native native() const { return native_; }

  // Closes the file, reporting what the system reports; a closed file is
  // fine. A file dropped open is closed and the outcome ignored.
  Result<void, IoError> close();

 private:
  Native native_ = -1;
};

enum class Create : uint8_t {
  // The file must exist.
  Never,
  // Created when missing, emptied when present.
  OrTruncate,
  // Created; fails when anything (a link included) has the name.
  Exclusive,
};

struct OpenOptions {
  bool write = false;
  Create create = Create::Never;
  // Fails when the last component is a symbolic link.
  bool no_follow = false;
  // Permission bits of a created file, before the process's mask.
  uint32_t mode = 0666;
};

// The options of a file written from scratch.
inline OpenOptions for_writing(uint32_t mode = 0666, Create create = Create::OrTruncate) {
  return OpenOptions{true, create, false, mode};
}

Result<File, IoError> open_file(const std::filesystem::path& path, const OpenOptions& options = {});

// Reads until `size` bytes arrived or the file ended; the count read.
Result<size_t, IoError> read_full(const File& file, char* buf, size_t size);

// The same from `offset` on, leaving the file's position where it was.
Result<size_t, IoError> read_full_at(const File& file, uint64_t offset, char* buf, size_t size);

// Everything from the current position to the end. A directory fails with
// the system's "is a directory" error.
Result<std::string, IoError> read_all(const File& file);

// The whole file at `path`; `is_not_found()` holds for a missing one.
Result<std::string, IoError> read_file(const std::filesystem::path& path);

// Writes every byte; a write that takes none is an error.
Result<void, IoError> write_all(const File& file, std::string_view data);

// Flushes the file's data to stable storage.
Result<void, IoError> flush(const File& file);

// Renames `from` to `to` in one step, replacing an existing `to`.
Result<void, IoError> rename_path(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Renames `from` to `to` unless `to` exists; false, and nothing moved, when
// it does.
Result<bool, IoError> rename_if_free(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

// Removes a file (never a directory); a missing one is fine.
Result<void, IoError> remove_file(const std::filesystem::path& path);

// Creates the directory `dir` (its parent must exist) with permission bits
// `mode`; false, and nothing made, when anything has that name already.
Result<bool, IoError> make_fresh_dir(const std::filesystem::path& dir, uint32_t mode = 0777);

// Flushes a directory's entries to stable storage, so that a rename or a
// new name in it survives a power cut. An empty path is the current one.
Result<void, IoError> flush_dir(const std::filesystem::path& dir);

// ---- Relative to an open directory ----
// `name` is one component; a symbolic link in its place is never followed.

Result<File, IoError> open_dir(const std::filesystem::path& dir);
Result<File, IoError> duplicate(const File& file);
// An open descriptor of the subdirectory `name` of `dir`.
Result<File, IoError> open_dir_at(const File& dir, const std::filesystem::path& name);
// Creates the directory `name`; an existing entry of that name is fine.
Result<void, IoError> make_dir_at(const File& dir, const std::filesystem::path& name);
// Removes the file or link `name` (never a directory); a missing one is fine.
Result<void, IoError> remove_file_at(const File& dir, const std::filesystem::path& name);
// Opens the file `name` of `dir` (`no_follow` is implied).
Result<File, IoError> open_file_at(const File& dir, const std::filesystem::path& name,
                                   const OpenOptions& options);

enum class EntryKind : uint8_t { Missing, File, Directory, Link, Other };

// What `name` of `dir` is, links not followed.
Result<EntryKind, IoError> entry_kind_at(const File& dir, const std::filesystem::path& name);

// The target text of the link `name` of `dir`.
Result<std::string, IoError> read_link_at(const File& dir, const std::filesystem::path& name);

// ---- Status ----

struct FileStatus {
  bool is_regular = false;
  bool is_directory = false;
  uint64_t size = 0;
};

// The status of `path`, links followed.
Result<FileStatus, IoError> file_status(const std::filesystem::path& path);

// Whether `path` (links followed) is a regular file this process may run.
bool is_executable_file(const std::filesystem::path& path);

// What tells one version of a file from another without reading it: the
// file itself (device and inode), its size, and its modification and
// change times in nanoseconds.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool is_directory = false;

  bool operator==(const FileIdentity&) const = default;
};

Result<FileIdentity, IoError> file_identity(const File& file);
// The same for `path`, links followed, without opening it.
Result<FileIdentity, IoError> path_identity(const std::filesystem::path& path);
// The same for `name` below the directory `dir`; a plain string, since this
// runs for many files in a row.
Result<FileIdentity, IoError> identity_at(const File& dir, const std::string& name);

}  // namespace korvel::platform
