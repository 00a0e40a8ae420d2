#include "utils/adaptive_download.hpp"

#include <array>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "utils/file_check.hpp"
#include "utils/files.hpp"
#include "utils/logging.hpp"
#include "utils/output_file.hpp"
#include "utils/own_strand.hpp"
#include "utils/platform/platform.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "utils::adaptive_download";

// Shared by every run of the process, so temporaries never collide.
std::atomic<uint64_t> temp_sequence{0};

constexpr std::array<std::string_view, 12> kTransientTexts = {
    "connection closed before message completed",
    "peer closed connection without sending TLS close_notify",
    "peer closed connection",
    "connection closed",
    "connection reset",
    "connection aborted",
    "broken pipe",
    "SendRequest",
    "connection error",
    "Connection refused",
    "Network is unreachable",
    "Connection timed out",
};

bool is_transient_http(const HttpError& e) {
  if (e.is_timeout()) return true;
  if (e.is_connect()) return true;
  if (e.is_status()) return e.status() == 523;
  std::string diag = e.debug(false);
  for (auto text : kTransientTexts)
    if (diag.find(text) != std::string::npos) return true;
  return false;
}

std::string path_text(const fs::path& p) { return p.string(); }

// A body whose length or contents are not the task's file: retried, at most
// `mismatch_attempts` times in all.
bool is_mismatch(const DownloadChunkError& error) {
  return error.is<DownloadChunkError::SizeMismatch>() ||
         error.is<DownloadChunkError::HashMismatch>() || error.is<DownloadChunkError::Oversized>();
}

// An attempt that ended on the low-speed limit: retried, at most
// `slow_attempts` times in all.
bool is_slow(const DownloadChunkError& error) {
  const auto* http = error.get<DownloadChunkError::Http>();
  return http && http->source.is_low_speed();
}

// Creates the target's parent directories and the temporary file
// (blocking).
Result<OutputFile, DownloadChunkError> open_temporary(const fs::path& target,
                                                      const fs::path& temp) {
  using DCE = DownloadChunkError;
  if (target.has_parent_path()) {
    if (auto made = create_parent_dirs_now(target); !made)
      return Err(DCE(DCE::Io{path_text(target.parent_path()), std::move(made.error())}));
  }
  auto created = OutputFile::create(temp);
  if (!created) return Err(DCE(DCE::Io{path_text(temp), std::move(created.error())}));
  return std::move(*created);
}

std::optional<DownloadChunkError> place_file(OutputFile& file, const fs::path& temp,
                                             const fs::path& target);

// Carries a body into its file on the thread of the attempt's HTTP engine
// lane, as libcurl delivers it: checks the status and opens the temporary
// before the first chunk, writes each chunk straight from libcurl's buffer
// (hashing beside it when the task names a SHA-1, counting it into the
// progress in bytes mode) and, once the body is whole, verifies it and
// renames it onto the target. An attempt thus costs no hop to another
// thread and one wake-up of its coroutine; the run's attempts spread over
// the lanes. Read by the attempt once the delivery has ended.
class FileSink : public HttpBodySink {
 public:
  struct Check {
    std::optional<uint64_t> size;
    std::optional<std::string> sha1;
    std::string shown_url;
    int earlier_mismatches = 0;
    int mismatch_attempts = 1;
    uint64_t unsized_cap = kUnsizedDownloadCap;
  };

  FileSink(fs::path target, fs::path temp, Check check, std::optional<TaskHandle> progress)
      : target_(std::move(target)),
        temp_(std::move(temp)),
        check_(std::move(check)),
        progress_(std::move(progress)) {
    if (check_.sha1 && !check_.sha1->empty()) hasher_.emplace();
  }

  bool begin(long status, const HttpHeaders&) override {
    std::lock_guard lock(mutex_);
    if (abandoned_) return false;
    // An error status creates no directory and no file.
    if (auto bad = status_error(status, check_.shown_url)) {
      failure_ = DownloadChunkError(DownloadChunkError::Http{check_.shown_url, std::move(*bad)});
      return false;
    }
    auto file = open_temporary(target_, temp_);
    if (!file) {
      failure_ = std::move(file.error());
      return false;
    }
    file_.emplace(std::move(*file));
    return true;
  }

  bool write(std::string_view chunk) override {
    std::lock_guard lock(mutex_);
    if (abandoned_) return false;
    // A body longer than its size is not the file; an endless one must not
    // fill the disk, whether or not its task gives a size.
    const uint64_t cap = check_.size.value_or(check_.unsized_cap);
    if (chunk.size() > cap - received_) {
      failure_ = DownloadChunkError(DownloadChunkError::Oversized{check_.shown_url, cap});
      return false;
    }
    if (auto written = file_->write_all(chunk); !written) {
      failure_ =
          DownloadChunkError(DownloadChunkError::Io{path_text(temp_), std::move(written.error())});
      return false;
    }
    if (hasher_) hasher_->update(chunk);
    received_ += chunk.size();
    if (progress_) {
      counted_ += chunk.size();
      progress_->add_progress(chunk.size());
    }
    return true;
  }

  void end() override {
    std::lock_guard lock(mutex_);
    if (abandoned_) return;
    std::optional<std::string> sha1;
    if (hasher_) sha1 = hasher_->finish_hex();
    DownloadTask expected;
    expected.size = check_.size;
    expected.sha1 = check_.sha1;
    verdict_ = verify(expected, check_.shown_url, received_, sha1, check_.earlier_mismatches,
                      check_.mismatch_attempts);
    if (verdict_.verdict == Verification::Verdict::Place) {
      if (auto placed = place_file(*file_, temp_, target_)) {
        failure_ = std::move(*placed);
      } else {
        placed_ = true;
      }
    }
  }

  // The attempt has ended without this body: from now on nothing is created,
  // written or placed, so the attempt's guard may delete the temporary while
  // the engine, not yet stopped, still calls the sink.
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }

  // Why the body was refused or could not be placed, if it was.
  std::optional<DownloadChunkError>& failure() { return failure_; }
  const Verification& verdict() const { return verdict_; }
  bool placed() const { return placed_; }
  // The bytes added to the progress so far, no longer counted as added.
  uint64_t take_counted() { return counted_.exchange(0); }
  uint64_t counted() const { return counted_.load(); }

 private:
  fs::path target_;
  fs::path temp_;
  Check check_;
  std::optional<OutputFile> file_;
  std::optional<Sha1Hasher> hasher_;
  std::optional<TaskHandle> progress_;
  uint64_t received_ = 0;
  std::atomic<uint64_t> counted_{0};
  std::optional<DownloadChunkError> failure_;
  Verification verdict_;
  bool placed_ = false;
  std::mutex mutex_;
  bool abandoned_ = false;
};

// Ends an attempt with an error: takes its bytes back out of the progress,
// logs and classifies it (`fatal` overrides the classification).
AttemptReport failed_attempt(DownloadTask task, DownloadChunkError error,
                             const std::optional<TaskHandle>& progress, uint64_t counted,
                             bool fatal = false) {
  if (progress && counted > 0) progress->sub_progress(counted);
  AttemptOutcome out;
  if (!fatal && is_transient_error(error)) {
    log_debug(kTarget, "Transient error downloading {}: {:?}", task.url, error);
    out.kind = AttemptOutcome::Kind::Transient;
  } else {
    log_debug(kTarget, "Error downloading {}: {:?}", task.url, error);
    out.kind = AttemptOutcome::Kind::Fatal;
  }
  out.error = std::move(error);
  return AttemptReport{std::move(out), std::move(task)};
}

// Closes the complete temporary file and renames it onto the target
// (blocking).
std::optional<DownloadChunkError> place_file(OutputFile& file, const fs::path& temp,
                                             const fs::path& target) {
  using DCE = DownloadChunkError;
  if (auto closed = file.close(); !closed) return DCE(DCE::Io{path_text(temp), closed.error()});
  // A file at the target is replaced by the rename itself, so a failed
  // rename keeps it. A directory there is never removed (a file is never
  // renamed onto one): the path may come from a document and name a
  // directory of the player's. Why a rename failed is looked up only then,
  // which spares every file two status calls.
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (!ec) return std::nullopt;
  if (!path_exists(temp)) return DCE(DCE::MissingTempFile{path_text(temp)});
  std::error_code status_ec;
  if (fs::is_directory(fs::symlink_status(target, status_ec)))
    return DCE(DCE::TargetIsDirectory{path_text(target)});
  return DCE(DCE::Io{fmt::format("{} -> {}", path_text(temp), path_text(target)), IoError(ec)});
}

}  // namespace

bool is_transient_error(const DownloadChunkError& error) {
  if (error.is<DownloadChunkError::ChunkTimeout>()) return true;
  // Retried a few times by the run, then fatal (see `verify`).
  if (is_mismatch(error)) return true;
  if (const auto* http = error.get<DownloadChunkError::Http>())
    return is_transient_http(http->source);
  return false;
}

Verification verify(const DownloadTask& task, std::string_view url, uint64_t received,
                    const std::optional<std::string>& sha1, int earlier_mismatches,
                    int mismatch_attempts) {
  using DCE = DownloadChunkError;
  std::optional<DCE> error;
  if (task.size && received != *task.size) {
    error = DCE::SizeMismatch{std::string(url), *task.size, received};
  } else if (task.sha1 && !task.sha1->empty() && sha1 != task.sha1) {
    error = DCE::HashMismatch{std::string(url), *task.sha1, sha1.value_or("")};
  }
  Verification v;
  if (!error) return v;
  v.verdict = earlier_mismatches + 1 >= mismatch_attempts ? Verification::Verdict::Fail
                                                          : Verification::Verdict::Retry;
  v.error = std::move(error);
  return v;
}

Task<AttemptReport> download_worker(DownloadTask task, HttpClient client, fs::path temp_dir,
                                    std::optional<TaskHandle> progress, AttemptOptions options) {
  using DCE = DownloadChunkError;
  auto start = std::chrono::steady_clock::now();
  // Errors and logs show the URL with its password masked.
  const std::string shown = task.url.redacted();

  uint64_t seq = temp_sequence.fetch_add(1);
  const fs::path temp = temp_dir / fmt::format("dl-{}-{}", platform::current_process_id(), seq);
  TempFileGuard guard(temp);
  FileSink::Check check{
      task.size,          task.sha1, shown, options.earlier.mismatches, options.mismatch_attempts,
      options.unsized_cap};
  auto sink = std::make_shared<FileSink>(task.path, temp, std::move(check), progress);
  // Ends the sink's part before the guard deletes the temporary, however the
  // attempt ends.
  struct Abandon {
    FileSink* sink;
    ~Abandon() { sink->abandon(); }
  } abandon{sink.get()};
  auto request = HttpRequest::get(task.url);
  request.lane = options.lane;
  HttpDelivery delivered = co_await client.fetch(std::move(request), sink, options.chunk_timeout);
  std::optional<DCE> broke;
  if (delivered.end == HttpDelivery::End::Stalled) {
    broke = DCE::ChunkTimeout{shown, DeadlineElapsed{}};
  } else if (delivered.end == HttpDelivery::End::Refused) {
    broke = sink->failure() ? std::move(*sink->failure())
                            : DCE(DCE::Io{path_text(temp), IoError::other("write refused")});
  } else if (delivered.end == HttpDelivery::End::Failed) {
    broke = DCE::Http{shown, std::move(*delivered.error)};
  }
  if (broke) {
    // Refused for its length: retried as a whole body of the wrong length
    // is, and as often; past the cap of a file without a size it is no
    // better on another try. Too slow: retried as often.
    bool last =
        (is_mismatch(*broke) && options.earlier.mismatches + 1 >= options.mismatch_attempts) ||
        (broke->is<DCE::Oversized>() && !task.size) ||
        (is_slow(*broke) && options.earlier.slow + 1 >= options.slow_attempts);
    co_return failed_attempt(std::move(task), std::move(*broke), progress, sink->take_counted(),
                             last);
  }

  const Verification& verdict = sink->verdict();
  if (verdict.verdict != Verification::Verdict::Place)
    co_return failed_attempt(std::move(task), *verdict.error, progress, sink->take_counted(),
                             verdict.verdict == Verification::Verdict::Fail);
  if (!sink->placed()) {
    auto failure =
        sink->failure() ? std::move(*sink->failure()) : DCE(DCE::MissingTempFile{path_text(temp)});
    co_return failed_attempt(std::move(task), std::move(failure), progress, sink->take_counted());
  }
  guard.disarm();

  auto now = std::chrono::steady_clock::now();
  u128 ms = now > start
                ? static_cast<u128>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count())
                : 0;
  if (progress && task.size) {
    uint64_t have = sink->counted();
    if (*task.size > have) progress->add_progress(*task.size - have);
    if (*task.size < have) progress->sub_progress(have - *task.size);
  }
  AttemptOutcome out;
  out.kind = AttemptOutcome::Kind::Success;
  out.elapsed_ms = ms;
  co_return AttemptReport{std::move(out), std::move(task)};
}

namespace {

constexpr size_t kSlots = 64;  // more than the highest limit
static_assert(ConcurrencyPolicy::kMax <= kHttpConnectionCache,
              "the HTTP engine caches a connection for every transfer of a run at full speed");

struct AttemptChannel {
  explicit AttemptChannel(const asio::any_io_executor& ex) : done(ex, kSlots) {}
  asio::experimental::concurrent_channel<void(asio::error_code, size_t)> done;
  std::array<std::optional<AttemptReport>, kSlots> reports;
  // One per attempt, never reused; they live as long as any attempt's
  // completion handler, which holds this state.
  std::deque<asio::cancellation_signal> signals;
};

Task<void> run_attempt(std::shared_ptr<AttemptChannel> channel, size_t slot, DownloadTask task,
                       HttpClient client, fs::path temp_dir, std::optional<TaskHandle> progress,
                       AttemptOptions options) {
  std::optional<AttemptReport> report;
  try {
    report.emplace(co_await download_worker(std::move(task), std::move(client), std::move(temp_dir),
                                            std::move(progress), options));
  } catch (...) {
    // Cancelled: the run is ending and drops the result.
  }
  channel->reports[slot] = std::move(report);
  channel->done.try_send(asio::error_code{}, slot);
}

struct InFlight {
  asio::cancellation_signal* cancel;
  RetryCounts earlier;
  std::string url;
};

// The attempts in flight; ending the run (also by its own cancellation)
// cancels them, and their guards delete their temporaries.
struct AttemptSet {
  std::map<size_t, InFlight> running;
  std::vector<size_t> free_slots;

  AttemptSet() {
    for (size_t i = kSlots; i > 0; --i) free_slots.push_back(i - 1);
  }
  ~AttemptSet() { cancel_all(); }
  void cancel_all() {
    for (auto& [slot, f] : running) f.cancel->emit(asio::cancellation_type::terminal);
  }
};

struct PendingTask {
  DownloadTask task;
  RetryCounts earlier;
};

Task<Result<void, AdaptiveDownloadError>> run_download(std::vector<DownloadTask> tasks,
                                                       TaskHandle progress, fs::path temp_dir,
                                                       AdaptiveDownloadOptions options) {
  using ADE = AdaptiveDownloadError;
  auto made = co_await create_dir_all(temp_dir);
  if (!made) co_return Err(ADE(ADE::TmpDir{path_text(temp_dir), std::move(made.error())}));

  bool bytes_mode = std::all_of(tasks.begin(), tasks.end(),
                                [](const DownloadTask& t) { return t.size.has_value(); });
  if (bytes_mode) {
    uint64_t total = 0;
    for (const auto& t : tasks) total += *t.size;
    progress.set_total(total);
  } else {
    progress.set_total(tasks.size());
  }

  HttpClientOptions client_options;
  client_options.connect_timeout = options.connect_timeout;
  client_options.stall_timeout = options.stall_timeout;
  client_options.low_speed_time = options.low_speed_time;
  HttpClient client =
      options.engine ? HttpClient(client_options, options.engine) : HttpClient(client_options);

  ConcurrencyPolicy policy;
  std::optional<DownloadChunkError> latest_transient;
  std::vector<PendingTask> pending;
  pending.reserve(tasks.size());
  for (auto& t : tasks) pending.push_back(PendingTask{std::move(t), {}});
  tasks.clear();

  auto ex = co_await asio::this_coro::executor;
  auto channel = std::make_shared<AttemptChannel>(ex);
  AttemptSet attempts;
  std::optional<TaskHandle> byte_progress;
  if (bytes_mode) byte_progress = progress;

  auto limit = [&] {
    return std::clamp<size_t>(options.fixed_concurrency.value_or(policy.limit()), 1, 50);
  };
  auto drain = [&]() -> Task<void> {
    attempts.cancel_all();
    while (!attempts.running.empty()) {
      size_t slot = co_await channel->done.async_receive(asio::use_awaitable);
      attempts.running.erase(slot);
      channel->reports[slot].reset();
    }
  };

  for (;;) {
    while (attempts.running.size() < limit() && !pending.empty()) {
      PendingTask next = std::move(pending.back());
      pending.pop_back();
      size_t slot = attempts.free_slots.back();
      attempts.free_slots.pop_back();
      asio::cancellation_signal& signal = channel->signals.emplace_back();
      InFlight f{&signal, next.earlier, next.task.url.redacted()};
      // A slot keeps its lane, so the lanes share the transfers evenly and
      // each keeps its own connections busy.
      AttemptOptions attempt_options{options.chunk_timeout, slot,
                                     next.earlier,          options.mismatch_attempts,
                                     options.slow_attempts, options.unsized_cap};
      auto slot_token =
          asio::bind_cancellation_slot(signal.slot(), [channel](std::exception_ptr) {});
      attempts.running.emplace(slot, std::move(f));
      asio::co_spawn(ex,
                     run_attempt(channel, slot, std::move(next.task), client, temp_dir,
                                 byte_progress, attempt_options),
                     slot_token);
    }
    if (attempts.running.empty()) co_return Result<void, ADE>{};

    size_t slot = co_await channel->done.async_receive(asio::use_awaitable);
    RetryCounts earlier = attempts.running.at(slot).earlier;
    std::string url = attempts.running.at(slot).url;
    attempts.running.erase(slot);
    attempts.free_slots.push_back(slot);
    std::optional<AttemptReport> report = std::move(channel->reports[slot]);
    channel->reports[slot].reset();
    if (!report) {
      co_await drain();
      co_return Err(ADE(ADE::Download{DownloadChunkError(DownloadChunkError::Io{
          url, IoError::other("download attempt ended without a result")})}));
    }

    PolicyDecision decision;
    switch (report->outcome.kind) {
      case AttemptOutcome::Kind::Fatal: {
        co_await drain();
        co_return Err(ADE(ADE::Download{std::move(*report->outcome.error)}));
      }
      case AttemptOutcome::Kind::Transient: {
        DownloadChunkError error = std::move(*report->outcome.error);
        if (is_mismatch(error)) ++earlier.mismatches;
        if (is_slow(error)) ++earlier.slow;
        latest_transient = std::move(error);
        pending.push_back(PendingTask{std::move(report->task), earlier});
        decision = policy.record_failure();
        break;
      }
      case AttemptOutcome::Kind::Success: {
        if (!bytes_mode) progress.add_progress(1);
        decision = policy.record_success(report->outcome.elapsed_ms);
        break;
      }
    }
    if (decision.give_up) {
      co_await drain();
      if (latest_transient)
        co_return Err(ADE(ADE::ConnectionTimeout{std::move(*latest_transient)}));
      co_return Err(ADE(ADE::ConnectionTimeoutWithoutSource{}));
    }
    if (decision.failures_at_min)
      log_warn(kTarget, "Timeouts at min concurrency: {}", *decision.failures_at_min);
    if (decision.new_limit) log_debug(kTarget, "New concurrency: {}", *decision.new_limit);
  }
}

}  // namespace

Task<Result<void, AdaptiveDownloadError>> adaptive_download(std::vector<DownloadTask> tasks,
                                                            TaskHandle progress, fs::path temp_dir,
                                                            AdaptiveDownloadOptions options) {
  if (tasks.empty()) co_return Result<void, AdaptiveDownloadError>{};
  // The control loop and its attempts share one strand, so the loop's
  // state and the attempts' cancellation need no locks on a threaded
  // executor.
  co_return co_await on_own_strand(
      run_download(std::move(tasks), std::move(progress), std::move(temp_dir), options));
}

}  // namespace korvel
