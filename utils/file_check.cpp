#include "utils/file_check.hpp"

#include <openssl/evp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "utils/bounded_parallel.hpp"
#include "utils/files.hpp"
#include "utils/heap_release.hpp"
#include "utils/logging.hpp"
#include "utils/platform/file.hpp"
#include "utils/text.hpp"

namespace korvel {

namespace {

constexpr std::string_view kLogTarget = "utils::files";
constexpr size_t kHashChunk = 65536;

struct EvpCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using EvpCtx = std::unique_ptr<EVP_MD_CTX, EvpCtxFree>;

// The provider's SHA-1, fetched once: an init with `EVP_sha1()` looks it up
// in the library's store again each time, under the store's lock, which the
// hashing workers would take for every file.
const EVP_MD* sha1_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md;
}

// Starts a fresh digest in `ctx`.
void init_sha1(EVP_MD_CTX* ctx) {
  const EVP_MD* md = sha1_md();
  if (md == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    // Without a working SHA-1 nothing can be verified; this is not a
    // condition the program can recover from.
    std::terminate();
  }
}

EvpCtx new_sha1_ctx() {
  EvpCtx ctx(EVP_MD_CTX_new());
  if (!ctx) std::terminate();
  init_sha1(ctx.get());
  return ctx;
}

std::string finish_hex_of(EVP_MD_CTX* ctx) {
  Sha1Digest digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, digest.data(), &len) != 1 || len != digest.size()) std::terminate();
  return sha1_hex_lower(digest);
}

// A hashing worker's read buffer and digest, kept from file to file.
struct HashChunk {
  std::unique_ptr<char[]> data{new char[kHashChunk]};
  EvpCtx ctx = new_sha1_ctx();
};

Result<std::string, IoError> sha1_file_blocking(const std::filesystem::path& path,
                                                HashChunk& chunk) {
  auto file = platform::open_file(path);
  if (!file) return Err(file.error());
  init_sha1(chunk.ctx.get());
  for (;;) {
    auto n = platform::read_full(*file, chunk.data.get(), kHashChunk);
    if (!n) return Err(n.error());
    if (*n == 0) break;
    EVP_DigestUpdate(chunk.ctx.get(), chunk.data.get(), *n);
  }
  return finish_hex_of(chunk.ctx.get());
}

Result<std::string, IoError> sha1_file_blocking(const std::filesystem::path& path) {
  HashChunk chunk;
  return sha1_file_blocking(path, chunk);
}

// What one status read found at a target path.
struct LocalState {
  bool missing = true;
  uint64_t length = 0;
};

// Status of a path, links followed: not-found and non-files are missing.
Result<LocalState, IoError> read_local_state(const std::filesystem::path& path) {
  auto status = platform::file_status(path);
  if (!status) {
    if (status.error().is_not_found()) return LocalState{};
    return Err(status.error());
  }
  if (!status->is_regular) return LocalState{};
  return LocalState{false, status->size};
}

// The text a path is told apart by: its own text with runs of separators
// made one, so that paths equal component by component share one key.
// Collapsed copies live in `owned`.
std::string_view path_key(const std::filesystem::path& path, std::deque<std::string>& owned) {
  const std::string& text = path.native();
  if (text.find("//") == std::string::npos) return text;
  std::string collapsed;
  collapsed.reserve(text.size());
  for (char c : text) {
    if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed.push_back(c);
  }
  return owned.emplace_back(std::move(collapsed));
}

// Whether the file must be hashed to decide: a hash is expected, the file
// is there and its length does not already tell it apart.
bool wants_hash(const FileCheckTask& task, const LocalState& state) {
  return task.sha1 && !task.sha1->empty() && !state.missing &&
         (!task.size || *task.size == state.length);
}

// The up-to-date rule; `hash` is the file's SHA-1 text where one was needed.
bool needs_download(const FileCheckTask& task, const LocalState& state, const std::string* hash) {
  if (state.missing) return true;
  if (task.size && *task.size != state.length) return true;
  if (!task.sha1) return false;
  if (task.sha1->empty()) return true;
  if (hash == nullptr) {
    log_error(kLogTarget, "hash should exist for hash-checked files with matching size");
    std::terminate();
  }
  return *hash != *task.sha1;
}

}  // namespace

struct Sha1Hasher::Ctx {
  EvpCtx evp = new_sha1_ctx();
};

Sha1Hasher::Sha1Hasher() : ctx_(std::make_unique<Ctx>()) {}
Sha1Hasher::~Sha1Hasher() = default;
Sha1Hasher::Sha1Hasher(Sha1Hasher&&) noexcept = default;
Sha1Hasher& Sha1Hasher::operator=(Sha1Hasher&&) noexcept = default;

void Sha1Hasher::update(std::string_view bytes) {
  EVP_DigestUpdate(ctx_->evp.get(), bytes.data(), bytes.size());
}

std::string Sha1Hasher::finish_hex() {
  std::string hex = finish_hex_of(ctx_->evp.get());
  ctx_->evp = new_sha1_ctx();
  return hex;
}

std::string sha1_hex_lower(const Sha1Digest& digest) {
  return hex_lower(digest.data(), digest.size());
}

std::string sha1_hex_of(std::string_view bytes) {
  auto ctx = new_sha1_ctx();
  EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  return finish_hex_of(ctx.get());
}

Task<Result<std::string, IoError>> sha1_file_hex(std::filesystem::path path) {
  // The whole file is hashed in one trip to the blocking pool.
  co_return co_await run_blocking([&] { return sha1_file_blocking(path); });
}

size_t logical_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

Task<Result<std::vector<std::string>, HashFilesError>> hash_files(
    std::vector<std::filesystem::path> paths) {
  std::vector<std::optional<std::string>> slots(paths.size());
  std::optional<IoError> failure;
  co_await run_bounded<Result<std::string, IoError>>(
      paths.size(), logical_processor_count(), [&](size_t i) { return sha1_file_hex(paths[i]); },
      [&](size_t i, Result<std::string, IoError> r) {
        if (!r) {
          failure.emplace(std::move(r.error()));
          return false;
        }
        slots[i] = std::move(*r);
        return true;
      });
  if (failure) co_return Err(HashFilesError(std::move(*failure)));
  std::vector<std::string> texts;
  texts.reserve(slots.size());
  for (auto& s : slots) {
    if (!s) {
      log_error(kLogTarget, "hash result missing");
      std::terminate();
    }
    texts.push_back(std::move(*s));
  }
  co_return texts;
}

Task<Result<std::optional<DownloadTask>, IoError>> check_local_file(FileCheckTask task) {
  auto state = co_await run_blocking([&] { return read_local_state(task.path); });
  if (!state) co_return Err(state.error());
  std::optional<std::string> hash;
  if (wants_hash(task, *state)) {
    auto h = co_await sha1_file_hex(task.path);
    if (!h) co_return Err(h.error());
    hash = std::move(*h);
  }
  if (!needs_download(task, *state, hash ? &*hash : nullptr)) {
    co_return std::optional<DownloadTask>();
  }
  co_return std::optional<DownloadTask>(task.to_download());
}

Task<Result<bool, IoError>> verify_file_size_sha1(FileCheckTask task) {
  auto checked = co_await check_local_file(std::move(task));
  if (!checked) co_return Err(checked.error());
  co_return !checked->has_value();
}

namespace {

// The hashing order: the larger file first, equal lengths in list order.
bool hashed_first(uint64_t length_a, size_t a, uint64_t length_b, size_t b) {
  return length_a != length_b ? length_a > length_b : a < b;
}

}  // namespace

std::vector<size_t> largest_first(std::span<const uint64_t> lengths) {
  std::vector<size_t> order(lengths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return hashed_first(lengths[a], a, lengths[b], b); });
  return order;
}

namespace {

// The status and hashing workers of one `check_local_files` call. Each
// worker reads statuses in runs of paths in list order until none is left,
// putting every file it finds to be hashed on a queue, largest first; then
// it hashes from that queue until it is empty and every status is in. So
// hashing starts with the first run, not after the last one. The caller is
// told of hashes (in batches: a wake-up per file was a cost on every
// worker) and of the end of the status pass through `events`.
struct CheckWork {
  static constexpr size_t kRun = 64;
  // What a worker reports.
  static constexpr size_t kStatusesDone = 0;
  static constexpr size_t kWorkerDone = 1;
  static constexpr size_t kHashed = 2;

  explicit CheckWork(std::vector<FileCheckTask> given) : tasks(std::move(given)) {}

  std::vector<FileCheckTask> tasks;
  // One per distinct path, in order of first appearance, with the first
  // task that names it; `next_task` links the others.
  std::vector<const std::filesystem::path*> paths;
  std::vector<size_t> first_task;
  std::vector<size_t> next_task;
  std::vector<LocalState> states;
  std::vector<std::optional<std::string>> hashes;
  size_t runs = 0;
  std::atomic<size_t> next_run{0};
  std::atomic<bool> stop{false};
  // Hashes done since the caller last counted, and whether it has been told.
  std::atomic<size_t> hashed{0};
  std::atomic<bool> told{false};

  std::mutex lock;
  std::condition_variable wake;
  // Slots to hash: the largest on top, equal lengths in list order.
  std::vector<size_t> queue;
  size_t runs_done = 0;
  size_t selected = 0;
  // The failing run with the lowest index and its error; the first
  // hashing failure.
  std::optional<std::pair<size_t, IoError>> status_failure;
  std::optional<IoError> hash_failure;
  // The caller's channel, behind a lock of its own: a send may wake the
  // caller, and the workers taking files must not wait for that.
  std::mutex events_lock;
  detail::ItemChannel* events = nullptr;

  static constexpr size_t npos = SIZE_MAX;

  bool before(size_t a, size_t b) const {
    // Heap order: `a` comes out after `b`.
    return hashed_first(states[b].length, b, states[a].length, a);
  }

  void send(size_t event) {
    std::lock_guard guard(events_lock);
    if (events != nullptr) events->try_send(asio::error_code{}, event);
  }

  // Whether any task of the slot needs its hash to decide.
  bool wanted(size_t slot) const {
    for (size_t t = first_task[slot]; t != npos; t = next_task[t]) {
      if (wants_hash(tasks[t], states[slot])) return true;
    }
    return false;
  }

  void status_run(size_t run) {
    const size_t end = std::min(paths.size(), (run + 1) * kRun);
    std::optional<IoError> failure;
    std::vector<size_t> found;
    for (size_t i = run * kRun; i < end; ++i) {
      auto s = read_local_state(*paths[i]);
      if (!s) {
        failure.emplace(std::move(s.error()));
        break;
      }
      states[i] = *s;
      if (wanted(i)) found.push_back(i);
    }
    bool last = false;
    {
      std::lock_guard guard(lock);
      if (failure) {
        if (!status_failure || run < status_failure->first) status_failure.emplace(run, *failure);
      } else {
        for (size_t slot : found) {
          queue.push_back(slot);
          std::push_heap(queue.begin(), queue.end(),
                         [this](size_t a, size_t b) { return before(a, b); });
        }
        selected += found.size();
      }
      last = ++runs_done == runs;
    }
    wake.notify_all();
    if (last) send(kStatusesDone);
  }

  void work() {
    for (size_t run; !stop.load(std::memory_order_relaxed) &&
                     (run = next_run.fetch_add(1, std::memory_order_relaxed)) < runs;) {
      status_run(run);
    }
    std::optional<HashChunk> chunk;
    for (;;) {
      size_t slot = 0;
      {
        std::unique_lock guard(lock);
        wake.wait(guard, [this] {
          return stop.load(std::memory_order_relaxed) || status_failure || hash_failure ||
                 !queue.empty() || runs_done == runs;
        });
        // A failed status read ends the check, whatever was hashed.
        if (stop.load(std::memory_order_relaxed) || status_failure || hash_failure ||
            queue.empty()) {
          break;
        }
        std::pop_heap(queue.begin(), queue.end(),
                      [this](size_t a, size_t b) { return before(a, b); });
        slot = queue.back();
        queue.pop_back();
      }
      if (!chunk) chunk.emplace();
      auto hash = sha1_file_blocking(*paths[slot], *chunk);
      if (!hash) {
        {
          std::lock_guard guard(lock);
          if (!hash_failure) hash_failure.emplace(std::move(hash.error()));
        }
        wake.notify_all();
        break;
      }
      // Each slot is written by one worker, and read by the caller only
      // after every worker's last send.
      hashes[slot] = std::move(*hash);
      hashed.fetch_add(1);
      if (!told.exchange(true)) send(kHashed);
    }
    send(kWorkerDone);
  }
};

// Stops the workers and cuts them off from the caller's channel when the
// caller is done or dropped.
struct StopWorkers {
  std::shared_ptr<CheckWork> work;
  ~StopWorkers() {
    work->stop.store(true, std::memory_order_relaxed);
    {
      std::lock_guard guard(work->events_lock);
      work->events = nullptr;
    }
    std::lock_guard guard(work->lock);
    work->wake.notify_all();
  }
};

}  // namespace

Task<Result<std::vector<DownloadTask>, DownloadCheckError>> check_local_files(
    std::vector<FileCheckTask> given, TaskHandle progress) {
  if (given.empty()) co_return std::vector<DownloadTask>{};
  // Shared with the workers, which may outlive this frame when it is
  // dropped.
  auto shared = std::make_shared<CheckWork>(std::move(given));
  CheckWork& work = *shared;
  std::vector<FileCheckTask>& tasks = work.tasks;

  // Every task knows its path's slot, so later steps index vectors instead
  // of looking up.
  std::vector<size_t> slot_of(tasks.size());
  work.next_task.assign(tasks.size(), CheckWork::npos);
  {
    std::deque<std::string> owned;
    std::unordered_map<std::string_view, size_t> by_key;
    by_key.reserve(tasks.size());
    std::vector<size_t> last_task;
    for (size_t i = 0; i < tasks.size(); ++i) {
      auto [it, fresh] = by_key.try_emplace(path_key(tasks[i].path, owned), work.paths.size());
      if (fresh) {
        work.paths.push_back(&tasks[i].path);
        work.first_task.push_back(i);
        last_task.push_back(i);
      } else {
        work.next_task[last_task[it->second]] = i;
        last_task[it->second] = i;
      }
      slot_of[i] = it->second;
    }
  }
  const size_t slots = work.paths.size();
  work.states.resize(slots);
  work.hashes.resize(slots);
  work.runs = (slots + CheckWork::kRun - 1) / CheckWork::kRun;
  const size_t workers = std::min(logical_processor_count(), slots);

  // Statuses are read in runs of paths in list order spread over the
  // workers (one after the other, the pass was a tenth of a check with
  // nothing to download). The failure reported is the first in list order,
  // as a pass one path after the other would meet it: a run stops at its
  // first, and the earliest failing run is the one that counts; it wins
  // over any hashing failure, and no progress is reported before every
  // status is in.
  auto ex = co_await asio::this_coro::executor;
  detail::ItemChannel events(ex, slots + workers + 1);
  work.events = &events;
  StopWorkers stopping{shared};
  for (size_t w = 0; w < workers; ++w) {
    asio::post(blocking_pool(), [shared] {
      try {
        shared->work();
      } catch (...) {
        std::terminate();
      }
    });
  }
  bool statuses_done = false;
  size_t hashed_early = 0;
  auto count_hashed = [&] {
    size_t n = work.hashed.exchange(0);
    if (n == 0) return;
    if (statuses_done) {
      // One step per hash, as each hash's arrival is told.
      for (size_t i = 0; i < n; ++i) progress.add_progress(1);
    } else {
      hashed_early += n;
    }
  };
  for (size_t running = workers; running > 0;) {
    size_t event = co_await events.async_receive(asio::use_awaitable);
    if (event == CheckWork::kWorkerDone) {
      --running;
    } else if (event == CheckWork::kStatusesDone) {
      std::unique_lock guard(work.lock);
      if (work.status_failure) continue;
      size_t total = work.selected;
      guard.unlock();
      statuses_done = true;
      progress.set_total(total);
      for (size_t i = 0; i < hashed_early; ++i) progress.add_progress(1);
    } else {
      work.told.store(false);
      count_hashed();
    }
  }
  count_hashed();
  std::optional<IoError> failure;
  {
    std::lock_guard guard(work.lock);
    if (work.status_failure) {
      co_return Err(DownloadCheckError(std::move(work.status_failure->second)));
    }
    if (work.hash_failure) failure.emplace(std::move(*work.hash_failure));
    // The end of a sync's burst of reads (mod jars, then every file hashed):
    // what the workers freed would otherwise stay resident in their arenas.
    if (work.selected > 0) release_free_heap_soon();
  }
  progress.finish();
  if (failure) co_return Err(DownloadCheckError(HashFilesError(std::move(*failure))));
  const std::vector<LocalState>& states = work.states;
  const std::vector<std::optional<std::string>>& hashes = work.hashes;

  // Later tasks for the same path replace earlier ones' size and URL.
  std::vector<std::optional<DownloadTask>> downloads(slots);
  for (size_t i = 0; i < tasks.size(); ++i) {
    size_t slot = slot_of[i];
    const std::string* hash = nullptr;
    if (wants_hash(tasks[i], states[slot]) && hashes[slot]) hash = &*hashes[slot];
    if (!needs_download(tasks[i], states[slot], hash)) continue;
    downloads[slot] = tasks[i].to_download();
  }
  std::vector<DownloadTask> out;
  for (auto& d : downloads) {
    if (d) out.push_back(std::move(*d));
  }
  co_return out;
}

void log_download_tasks(std::string_view label, std::string_view instance_id, size_t checked,
                        const std::vector<DownloadTask>& tasks) {
  log_info(kLogTarget, "{} for instance '{}': checked {} file(s), {} need download", label,
           instance_id, checked, tasks.size());
  if (tasks.empty() || !log_enabled(LogLevel::Debug)) return;
  for (size_t i = 0; i < tasks.size(); ++i) {
    log_debug(kLogTarget, "{} for instance '{}' download[{}]: {} -> {}", label, instance_id, i,
              tasks[i].url, path_display(tasks[i].path));
  }
}

void log_check_tasks(std::string_view label, std::string_view instance_id,
                     const std::vector<FileCheckTask>& tasks) {
  if (!log_enabled(LogLevel::Debug)) return;
  for (size_t i = 0; i < tasks.size(); ++i) {
    log_debug(kLogTarget, "{} for instance '{}' check[{}]: {} -> {}", label, instance_id, i,
              tasks[i].url, path_display(tasks[i].path));
  }
}

}  // namespace korvel
