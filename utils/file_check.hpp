#pragma once
// SHA-1 of files and the check of local files against their expected size
// and SHA-1, which turns missing or wrong files into download tasks. Only
// reads the file system; every call runs on the blocking pool.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/file_check_errors.hpp"
#include "utils/file_tasks.hpp"
#include "utils/runtime.hpp"
#include "utils/task_handle.hpp"

namespace korvel {

using Sha1Digest = std::array<uint8_t, 20>;

// 40 lowercase hex digits, high nibble first.
std::string sha1_hex_lower(const Sha1Digest& digest);

// SHA-1 text of a byte string held in memory.
std::string sha1_hex_of(std::string_view bytes);

// SHA-1 of bytes that arrive in pieces.
class Sha1Hasher {
 public:
  Sha1Hasher();
  ~Sha1Hasher();
  Sha1Hasher(Sha1Hasher&&) noexcept;
  Sha1Hasher& operator=(Sha1Hasher&&) noexcept;

  void update(std::string_view bytes);
  // The text of everything given so far; the hasher then starts afresh.
  std::string finish_hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// SHA-1 text of the file's bytes.
Task<Result<std::string, IoError>> sha1_file_hex(std::filesystem::path path);

// One SHA-1 text per path, in input order; up to one file per logical
// processor is hashed at once. The first failure ends the run.
Task<Result<std::vector<std::string>, HashFilesError>> hash_files(
    std::vector<std::filesystem::path> paths);

// The logical processors available to this process (at least 1).
size_t logical_processor_count();

// The order `check_local_files` hashes the files it knows of at a time in
// (the same rule orders its queue), as indexes into `lengths`: the largest
// first, equal lengths in list order.
std::vector<size_t> largest_first(std::span<const uint64_t> lengths);

// None when the file at the task's path is up to date, else its download.
Task<Result<std::optional<DownloadTask>, IoError>> check_local_file(FileCheckTask task);

// True when the file exists as a regular file, has the expected size (when
// one is given) and its SHA-1 equals the expected one (when one is given; an
// empty expected hash never matches). A missing file is false, not an error.
Task<Result<bool, IoError>> verify_file_size_sha1(FileCheckTask task);

// The download tasks of every file that is missing, has another size, or
// (size matching, hash expected) another SHA-1; one per distinct path, in no
// particular order. Progress: total = files to hash, one step per hash, and
// the entry is finished once hashing ends. An empty list touches nothing.
// The statuses are read on several workers at once, each file to hash
// queued as its status comes in and hashed largest first of those queued; a
// status that cannot be read ends the check with the first such path in
// list order (whatever the hashing met), before any progress is reported.
Task<Result<std::vector<DownloadTask>, DownloadCheckError>> check_local_files(
    std::vector<FileCheckTask> tasks, TaskHandle progress);

// Info summary "{label} for instance '{id}': checked {n} file(s), {m} need
// download", then one debug line per download.
void log_download_tasks(std::string_view label, std::string_view instance_id, size_t checked,
                        const std::vector<DownloadTask>& tasks);

}  // namespace korvel
