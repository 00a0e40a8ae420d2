#include "utils/adaptive_download.hpp"

#include <unistd.h>

#include <array>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string_view>

#include "utils/file_check.hpp"
#include "utils/files.hpp"
#include "utils/logging.hpp"
#include "utils/output_file.hpp"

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

// A body that arrived whole but is not the file the task names.
bool is_mismatch(const DownloadChunkError& error) {
  return error.is<DownloadChunkError::SizeMismatch>() ||
         error.is<DownloadChunkError::HashMismatch>();
}

// Ends an attempt with an error: takes its bytes back out of the progress,
// logs and classifies it.
AttemptReport failed_attempt(DownloadTask task, DownloadChunkError error,
                             const std::optional<TaskHandle>& progress,
                             std::atomic<uint64_t>& counted) {
  if (progress) {
    uint64_t taken = counted.exchange(0);
    if (taken > 0) progress->sub_progress(taken);
  }
  AttemptOutcome out;
  if (is_transient_error(error)) {
    log_debug(kTarget, "Transient error downloading {}: {:?}", task.url.as_str(), error);
    out.kind = AttemptOutcome::Kind::Transient;
  } else {
    log_debug(kTarget, "Error downloading {}: {:?}", task.url.as_str(), error);
    out.kind = AttemptOutcome::Kind::Fatal;
  }
  out.error = std::move(error);
  return AttemptReport{std::move(out), std::move(task)};
}

using Chunk = Result<std::optional<std::string>, HttpError>;

}  // namespace

bool is_transient_error(const DownloadChunkError& error) {
  if (error.is<DownloadChunkError::ChunkTimeout>()) return true;
  // Retried a few times by the run, then fatal.
  if (is_mismatch(error)) return true;
  if (const auto* http = error.get<DownloadChunkError::Http>())
    return is_transient_http(http->source);
  return false;
}

Task<AttemptReport> download_worker(DownloadTask task, HttpClient client, fs::path temp_dir,
                                    std::optional<TaskHandle> progress,
                                    std::chrono::milliseconds chunk_timeout) {
  using namespace asio::experimental::awaitable_operators;
  using DCE = DownloadChunkError;
  auto start = std::chrono::steady_clock::now();
  std::atomic<uint64_t> counted{0};
  const std::string url = task.url.as_str();

  auto opened = co_await client.open(HttpRequest::get(url));
  if (!opened)
    co_return failed_attempt(std::move(task), DCE::Http{url, std::move(opened.error())}, progress,
                             counted);
  HttpBodyStream& stream = *opened;
  if (auto status = status_error(stream.status(), url))
    co_return failed_attempt(std::move(task), DCE::Http{url, std::move(*status)}, progress,
                             counted);

  // The file-system steps go to the blocking pool in as few calls as their
  // order allows: most files arrive in one chunk.
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(chunk_timeout);
  std::variant<Chunk, std::monostate> got =
      co_await (stream.next() || timer.async_wait(asio::use_awaitable));

  uint64_t seq = temp_sequence.fetch_add(1);
  const fs::path temp = temp_dir / fmt::format("dl-{}-{}", static_cast<uint32_t>(::getpid()), seq);
  TempFileGuard guard(temp);
  struct Opened {
    std::optional<IoError> parent;
    std::optional<IoError> create;
    std::optional<IoError> write;
  };
  OutputFile file;
  // Hashed beside the writes, on the blocking pool.
  std::optional<Sha1Hasher> hasher;
  if (task.sha1) hasher.emplace();
  const std::string* first = nullptr;
  if (got.index() == 0 && std::get<0>(got) && *std::get<0>(got)) first = &**std::get<0>(got);
  auto open = [&]() -> Opened {
    Opened o;
    if (task.path.has_parent_path()) {
      if (auto made = create_parent_dirs_now(task.path); !made) {
        o.parent = std::move(made.error());
        return o;
      }
    }
    auto created = OutputFile::create(temp);
    if (!created) {
      o.create = std::move(created.error());
      return o;
    }
    file = std::move(*created);
    if (first) {
      if (auto w = file.write_all(*first); !w) o.write = std::move(w.error());
      if (hasher) hasher->update(*first);
    }
    return o;
  };
  Opened opened_file = co_await run_blocking(open);
  if (opened_file.parent)
    co_return failed_attempt(
        std::move(task),
        DCE::Io{path_text(task.path.parent_path()), std::move(*opened_file.parent)}, progress,
        counted);
  if (opened_file.create)
    co_return failed_attempt(std::move(task),
                             DCE::Io{path_text(temp), std::move(*opened_file.create)}, progress,
                             counted);
  if (opened_file.write)
    co_return failed_attempt(std::move(task),
                             DCE::Io{path_text(temp), std::move(*opened_file.write)}, progress,
                             counted);

  uint64_t received = 0;
  for (bool have = first != nullptr;;) {
    if (have) {
      have = false;
      const std::string& data = **std::get<0>(got);
      received += data.size();
      if (progress) {
        counted += data.size();
        progress->add_progress(data.size());
      }
      timer.expires_after(chunk_timeout);
      got = co_await (stream.next() || timer.async_wait(asio::use_awaitable));
    }
    if (got.index() == 1)
      co_return failed_attempt(std::move(task), DCE::ChunkTimeout{url, DeadlineElapsed{}}, progress,
                               counted);
    Chunk& chunk = std::get<0>(got);
    if (!chunk)
      co_return failed_attempt(std::move(task), DCE::Http{url, std::move(chunk.error())}, progress,
                               counted);
    if (!*chunk) break;
    const std::string& data = **chunk;
    auto write = [&file, &hasher, &data] {
      if (hasher) hasher->update(data);
      return file.write_all(data);
    };
    auto written = co_await run_blocking(write);
    if (!written)
      co_return failed_attempt(
          std::move(task), DCE::Io{path_text(temp), std::move(written.error())}, progress, counted);
    have = true;
  }

  // Close, check, clear the target and rename in one call.
  struct Placed {
    std::optional<DCE> error;
  };
  auto place = [&]() -> Placed {
    if (auto closed = file.close(); !closed) return {DCE::Io{path_text(temp), closed.error()}};
    // A file of the wrong length never replaces the target.
    if (task.size && received != *task.size) return {DCE::SizeMismatch{url, *task.size, received}};
    if (hasher) {
      // Nor does one with other contents.
      if (auto actual = hasher->finish_hex(); actual != *task.sha1)
        return {DCE::HashMismatch{url, *task.sha1, std::move(actual)}};
    }
    if (!path_exists(temp)) return {DCE::MissingTempFile{path_text(temp)}};
    // A file at the target is replaced by the rename itself, so a failed
    // rename keeps it; only a directory tree has to go first.
    std::error_code ec;
    auto st = fs::symlink_status(task.path, ec);
    if (!ec && fs::is_directory(st)) {
      fs::remove_all(task.path, ec);
      if (ec) return {DCE::Io{path_text(task.path), IoError(ec)}};
    }
    ec.clear();
    fs::rename(temp, task.path, ec);
    if (ec)
      return {DCE::Io{fmt::format("{} -> {}", path_text(temp), path_text(task.path)), IoError(ec)}};
    return {};
  };
  Placed placed = co_await run_blocking(place);
  if (placed.error)
    co_return failed_attempt(std::move(task), std::move(*placed.error), progress, counted);
  guard.disarm();

  auto now = std::chrono::steady_clock::now();
  u128 ms = now > start
                ? static_cast<u128>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count())
                : 0;
  if (progress && task.size) {
    uint64_t have = counted.load();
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
                       std::chrono::milliseconds chunk_timeout) {
  std::optional<AttemptReport> report;
  try {
    report.emplace(co_await download_worker(std::move(task), std::move(client), std::move(temp_dir),
                                            std::move(progress), chunk_timeout));
  } catch (...) {
    // Cancelled: the run is ending and drops the result.
  }
  channel->reports[slot] = std::move(report);
  channel->done.try_send(asio::error_code{}, slot);
}

struct InFlight {
  asio::cancellation_signal* cancel;
  int mismatches_so_far = 0;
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
  int mismatches_so_far = 0;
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
  HttpClient client(client_options);

  ConcurrencyPolicy policy;
  std::optional<DownloadChunkError> latest_transient;
  std::vector<PendingTask> pending;
  pending.reserve(tasks.size());
  for (auto& t : tasks) pending.push_back(PendingTask{std::move(t), 0});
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
      InFlight f{&signal, next.mismatches_so_far, next.task.url.as_str()};
      auto slot_token =
          asio::bind_cancellation_slot(signal.slot(), [channel](std::exception_ptr) {});
      attempts.running.emplace(slot, std::move(f));
      asio::co_spawn(ex,
                     run_attempt(channel, slot, std::move(next.task), client, temp_dir,
                                 byte_progress, options.chunk_timeout),
                     slot_token);
    }
    if (attempts.running.empty()) co_return Result<void, ADE>{};

    size_t slot = co_await channel->done.async_receive(asio::use_awaitable);
    int mismatches = attempts.running.at(slot).mismatches_so_far;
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
        if (is_mismatch(error) && ++mismatches >= options.mismatch_attempts) {
          co_await drain();
          co_return Err(ADE(ADE::Download{std::move(error)}));
        }
        latest_transient = std::move(error);
        pending.push_back(PendingTask{std::move(report->task), mismatches});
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
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(
      strand, run_download(std::move(tasks), std::move(progress), std::move(temp_dir), options),
      asio::use_awaitable);
}

}  // namespace korvel
