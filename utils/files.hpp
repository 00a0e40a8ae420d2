#pragma once
// The file layer the jobs share: atomic whole-file writes, setting corrupt
// files aside, removing, listing and walking, and copying sets of files with
// progress. Every file-system call runs on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/files_errors.hpp"
#include "utils/runtime.hpp"
#include "utils/task_handle.hpp"

namespace korvel {

namespace fs = std::filesystem;

struct FileCheckTask;

// ---- Directories ----

// Creates `dir` with its missing ancestors; an existing directory is fine.
// Blocking: for code already on the blocking pool.
Result<void, IoError> create_dir_all_now(const fs::path& dir);

// The same for the parent of `target`, when its path has one.
Result<void, IoError> create_parent_dirs_now(const fs::path& target);

// create_dir_all_now on the blocking pool.
Task<Result<void, IoError>> create_dir_all(fs::path dir);

// ---- Atomic writes and quarantine ----

// The temporary sibling of `target`: its path text followed by
// ".tmp.{pid}.{nanoseconds since 1970}". Never fails.
fs::path temp_file_path(const fs::path& target);

// Moves `source` onto `target` in one rename, replacing an existing target
// atomically; on failure the target keeps its old contents.
Task<Result<void, IoError>> replace_file(fs::path source, fs::path target);

// Creates the target's missing parent directories, writes `contents` to a
// new temporary sibling with permission bits `mode` (before the process's
// mask), flushes it to stable storage, renames it over the target and
// flushes the directory, so the new file survives a power cut once this
// returns. A failed write or rename removes the temporary; the old target
// stays in place.
Task<Result<void, IoError>> write_atomic(fs::path target, std::string contents,
                                         uint32_t mode = 0666);

// `write_atomic` unless `target` already holds exactly `contents`: the same
// bytes written again would only wait for their flush (on a busy disk, for
// hundreds of milliseconds). A file kept keeps its permission bits. True
// when it wrote.
Task<Result<bool, IoError>> write_atomic_if_changed(fs::path target, std::string contents,
                                                    uint32_t mode = 0666);

// The same, for contents the caller keeps; they are copied before return.
inline Task<Result<void, IoError>> write_atomic_slice(fs::path target, std::string_view contents,
                                                      uint32_t mode = 0666) {
  return write_atomic(std::move(target), std::string(contents), mode);
}

// Moves an unreadable file to its name followed by ".corrupt-{seconds since
// 1970}", or ".corrupt-{seconds}-{n}" from n = 2 on when that name is taken.
// None when there was nothing to move (also when the file vanished before
// the move).
Task<Result<std::optional<fs::path>, IoError>> quarantine_corrupt_file(fs::path file);

// The process id in the name of a temporary sibling ("<name>.tmp.<pid>.<ns>",
// as `temp_file_path` forms it), or none for any other name.
std::optional<uint32_t> temp_file_owner(std::string_view file_name);

// What earlier runs left below the data directory, listed before this
// process writes anything there: the temporary siblings (named as
// `temp_file_path` names them) in `dir` and, down to `depth` levels, in its
// subdirectories (links are never entered), and the entries of the
// temporary directory `tmp_dir`. An entry whose name carries the id of
// another process that still runs is left out; one with this process's own
// id cannot be its own yet, so an earlier process with that id left it.
// Whatever cannot be listed is left out.
Task<std::vector<fs::path>> find_leftovers(fs::path dir, size_t depth, fs::path tmp_dir);

// Removes each path (a directory with all it holds; a link itself), logging
// each; what cannot be removed is logged and left. The number removed.
Task<size_t> remove_leftovers(std::vector<fs::path> paths);

// Removes the temporary siblings of `target` ("<target>.tmp.<pid>.<ns>", as
// `temp_file_path` names them) whose process no longer runs, for files
// written below places the start-up sweep does not reach. Other names, and
// anything that cannot be listed or removed, are left alone. The number of
// files removed.
Task<size_t> sweep_stale_siblings(fs::path target);

// Holds the path of a temporary file and deletes it when dropped while armed
// (synchronously, ignoring the outcome). Disarm once the file is in place.
class TempFileGuard {
 public:
  explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
  ~TempFileGuard();
  TempFileGuard(TempFileGuard&& other) noexcept;
  TempFileGuard& operator=(TempFileGuard&& other) noexcept;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  const fs::path& path() const { return path_; }
  bool armed() const { return armed_; }
  void disarm() { armed_ = false; }

 private:
  fs::path path_;
  bool armed_ = true;
};

// Removes the file it holds the first time it runs (meant for the blocking
// pool); later runs do nothing. Every error is ignored.
class BlockingRemoveFileTask {
 public:
  explicit BlockingRemoveFileTask(std::optional<fs::path> path) : path_(std::move(path)) {}
  void operator()();

 private:
  std::optional<fs::path> path_;
};

// True when the path's status (links followed) can be read. Synchronous.
bool path_exists(const fs::path& path);

// ---- Removing, listing, walking ----

// One entry of a directory listing. A link to a directory has both flags.
struct DirEntryInfo {
  fs::path path;
  bool is_dir = false;
  bool is_symlink = false;

  std::string debug(bool pretty) const;
  friend bool operator==(const DirEntryInfo&, const DirEntryInfo&) = default;
};

// One file to copy.
struct CopyTask {
  fs::path source;
  fs::path target;

  std::string debug(bool pretty) const;
  friend bool operator==(const CopyTask&, const CopyTask&) = default;
};

// Removes a file, or a directory with everything below it. A missing path,
// or one that is neither, is left alone and counts as success.
Task<Result<void, IoError>> remove_path(fs::path path);

// Appends one entry per directory entry, in the order the system lists them.
// On failure, entries appended before it stay in `out`.
Task<Result<void, IoError>> list_dir(fs::path dir, std::vector<DirEntryInfo>& out);

// Like `list_dir` into a fresh list; a missing directory gives an empty list.
Task<Result<std::vector<DirEntryInfo>, IoError>> list_dir_if_exists(fs::path dir);

// Every entry of the tree, breadth-first; links to directories are listed
// but never entered.
Task<Result<std::vector<DirEntryInfo>, IoError>> walk_dir_entries(fs::path root);

// The tree's regular files (no directories, no links), breadth-first.
Task<Result<std::vector<fs::path>, ListFilesError>> list_files_recursive(fs::path root);

// A regular file gives itself, a directory its files; anything else (also
// a missing path) gives an empty list.
Task<Result<std::vector<fs::path>, ListFilesError>> collect_files(fs::path path);

// The files below `dir` except those equal (as paths) to a member of
// `excluded`; an unreadable or missing directory gives an empty list.
Task<std::vector<fs::path>> list_files_except(fs::path dir, std::set<fs::path> excluded);

// ---- Copying ----

// Copies `source` to `target` through the target's temporary sibling unless
// the target already holds the same bytes. True when it copied.
Task<Result<bool, CopyError>> copy_file_if_changed(fs::path source, fs::path target);

// Copies every task, at most 8 at a time, started in list order, counting
// one progress step per finished copy. The first failure ends the run: no
// further copy starts and those in flight are not waited for. The entry is
// marked finished on success and on failure.
Task<Result<void, CopyFilesError>> copy_files(std::vector<CopyTask> tasks, TaskHandle handle);

// The same with another copy of one file (tests watch what runs at once).
// Copies in flight outlive the call, so the Task `copy_one` returns must
// hold everything it uses (no coroutine lambda with captures).
using CopyOneFile = std::function<Task<Result<bool, CopyError>>(fs::path, fs::path)>;
Task<Result<void, CopyFilesError>> copy_files(std::vector<CopyTask> tasks, TaskHandle handle,
                                              CopyOneFile copy_one);

// ---- Log lines of a job's file tasks (target "utils::files") ----

// Debug lines "{label} for instance '{id}' check[{i}]: {url} -> {path}".
void log_check_tasks(std::string_view label, std::string_view instance_id,
                     const std::vector<FileCheckTask>& tasks);

// One info line with the count, then debug lines per copy.
void log_copy_tasks(std::string_view label, std::string_view instance_id,
                    const std::vector<CopyTask>& tasks);

}  // namespace korvel
