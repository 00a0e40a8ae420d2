#pragma once
// The bulk transfer: fetches a list of files several at a time, each into a
// fresh temporary "dl-{pid}-{seq}" in the caller's temporary directory, and
// renames only complete files onto their targets. The number of transfers
// in flight follows the network (download_policy.hpp); transient failures
// are retried at once. Progress goes to the caller's task-list entry: in
// bytes when every task has a size, otherwise in files. The entry is never
// marked finished here. No body grows past its task's size, or past a fixed
// cap when the task has none.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "utils/adaptive_download_errors.hpp"
#include "utils/download_options.hpp"
#include "utils/download_policy.hpp"
#include "utils/error.hpp"
#include "utils/file_tasks.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"
#include "utils/task_handle.hpp"

namespace korvel {

struct AttemptOutcome {
  enum class Kind { Success, Transient, Fatal };
  Kind kind = Kind::Success;
  u128 elapsed_ms = 0;                      // Success
  std::optional<DownloadChunkError> error;  // Transient, Fatal
};

struct AttemptReport {
  AttemptOutcome outcome;
  DownloadTask task;
};

// Whether a failed attempt is worth retrying at once.
bool is_transient_error(const DownloadChunkError& error);

// What becomes of a body that arrived whole.
struct Verification {
  enum class Verdict {
    Place,  // it is the task's file
    Retry,  // it is not; the task is tried again
    Fail,   // it is not, and this was the task's last try: the run ends
  };
  Verdict verdict = Verdict::Place;
  std::optional<DownloadChunkError> error;  // SizeMismatch or HashMismatch
};

// Checks a whole body against its task: the length against `size`, then the
// SHA-1 text against `sha1` (an absent or empty expected hash is not
// checked). `earlier_mismatches` counts this task's earlier attempts that
// failed this check; the one that makes `mismatch_attempts` of them ends
// the run. `url` is the text the errors show.
Verification verify(const DownloadTask& task, std::string_view url, uint64_t received,
                    const std::optional<std::string>& sha1, int earlier_mismatches,
                    int mismatch_attempts);

// A task's earlier attempts that ended in a way it is tried again for only
// a few times.
struct RetryCounts {
  int mismatches = 0;  // a whole body that was not the task's file (`verify`)
  int slow = 0;        // ended on the low-speed limit
};

struct AttemptOptions {
  std::chrono::milliseconds chunk_timeout{4000};
  // The HTTP engine lane that carries the attempt (`HttpRequest::lane`).
  size_t lane = 0;
  RetryCounts earlier;
  // The mismatch that makes `mismatch_attempts` of them, and the slow attempt
  // that makes `slow_attempts`, ends the run.
  int mismatch_attempts = 3;
  int slow_attempts = 3;
  uint64_t unsized_cap = kUnsizedDownloadCap;
};

// One attempt at one task. `progress` is given in bytes mode only.
Task<AttemptReport> download_worker(DownloadTask task, HttpClient client,
                                    std::filesystem::path temp_dir,
                                    std::optional<TaskHandle> progress,
                                    AttemptOptions options = {});

// Runs on a strand of its own. Cancel it only through the awaiting
// coroutine's cancellation slot, emitted on that coroutine's own strand
// (as a job's abort is): a cancellation emitted from another thread would
// race its end, as the two sides of an unstranded `||` do.
Task<Result<void, AdaptiveDownloadError>> adaptive_download(std::vector<DownloadTask> tasks,
                                                            TaskHandle progress,
                                                            std::filesystem::path temp_dir,
                                                            AdaptiveDownloadOptions options = {});

}  // namespace korvel
