#include "utils/file_check.hpp"

#include <openssl/evp.h>
#include <sched.h>

#include <algorithm>
#include <deque>
#include <memory>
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

std::vector<size_t> largest_first(std::span<const uint64_t> lengths) {
  std::vector<size_t> order(lengths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return lengths[a] > lengths[b]; });
  return order;
}

Task<Result<std::vector<DownloadTask>, DownloadCheckError>> check_local_files(
    std::vector<FileCheckTask> given, TaskHandle progress) {
  if (given.empty()) co_return std::vector<DownloadTask>{};
  // What the status and hashing workers read and write; they may outlive
  // this frame when it is dropped.
  struct Shared {
    std::vector<FileCheckTask> tasks;
    // One per distinct path, in order of first appearance.
    std::vector<const std::filesystem::path*> paths;
    std::vector<LocalState> states;
    // The paths to hash, in the order they are handed out.
    std::vector<const std::filesystem::path*> to_hash;
  };
  auto shared = std::make_shared<Shared>();
  shared->tasks = std::move(given);
  std::vector<FileCheckTask>& tasks = shared->tasks;

  // Every task knows its path's slot, so later steps index vectors instead
  // of looking up.
  std::vector<size_t> slot_of(tasks.size());
  {
    std::deque<std::string> owned;
    std::unordered_map<std::string_view, size_t> by_key;
    by_key.reserve(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
      auto [it, fresh] = by_key.try_emplace(path_key(tasks[i].path, owned), shared->paths.size());
      if (fresh) shared->paths.push_back(&tasks[i].path);
      slot_of[i] = it->second;
    }
  }
  const size_t slots = shared->paths.size();
  shared->states.resize(slots);
  const size_t workers = logical_processor_count();

  // Status pass: each path read once, in runs of paths in list order spread
  // over the workers (one after the other, the pass was a tenth of a check
  // with nothing to download). The failure reported is the first in list
  // order, as a pass one path after the other would meet it: a run stops at
  // its first, and the earliest failing run is the one that counts.
  {
    constexpr size_t kRun = 64;
    const size_t runs = (slots + kRun - 1) / kRun;
    auto work = [shared, slots](size_t run, std::monostate&) -> std::optional<IoError> {
      for (size_t i = run * kRun; i < std::min(slots, (run + 1) * kRun); ++i) {
        auto s = read_local_state(*shared->paths[i]);
        if (!s) return std::move(s.error());
        shared->states[i] = *s;
      }
      return std::nullopt;
    };
    auto ex = co_await asio::this_coro::executor;
    PoolWorkers<std::optional<IoError>> stating(ex, runs, workers, work);
    std::optional<std::pair<size_t, IoError>> first_failure;
    for (;;) {
      auto stated = co_await stating.next();
      if (!stated) break;
      if (stated->result && (!first_failure || stated->index < first_failure->first)) {
        first_failure.emplace(stated->index, std::move(*stated->result));
      }
    }
    if (first_failure) co_return Err(DownloadCheckError(std::move(first_failure->second)));
  }
  const std::vector<LocalState>& states = shared->states;

  // Each selected file is hashed once, however many tasks name it.
  std::vector<bool> selected(slots, false);
  std::vector<size_t> to_hash;
  for (size_t i = 0; i < tasks.size(); ++i) {
    size_t slot = slot_of[i];
    if (!selected[slot] && wants_hash(tasks[i], states[slot])) {
      selected[slot] = true;
      to_hash.push_back(slot);
    }
  }
  {
    // The largest first: the check then ends on a small file, not while
    // one worker still reads the client jar.
    std::vector<uint64_t> lengths;
    lengths.reserve(to_hash.size());
    for (size_t slot : to_hash) lengths.push_back(states[slot].length);
    std::vector<size_t> in_list_order = std::move(to_hash);
    to_hash.clear();
    for (size_t k : largest_first(lengths)) to_hash.push_back(in_list_order[k]);
  }

  progress.set_total(to_hash.size());
  std::vector<std::optional<std::string>> hashes(slots);
  std::optional<IoError> failure;
  {
    // Each worker hashes one file after another with its own buffer, so no
    // file waits for this task to be started.
    shared->to_hash.reserve(to_hash.size());
    for (size_t slot : to_hash) shared->to_hash.push_back(shared->paths[slot]);
    auto work = [shared](size_t i, HashChunk& chunk) {
      return sha1_file_blocking(*shared->to_hash[i], chunk);
    };
    auto ex = co_await asio::this_coro::executor;
    PoolWorkers<Result<std::string, IoError>, HashChunk> hashing(ex, to_hash.size(), workers, work);
    for (;;) {
      auto hashed = co_await hashing.next();
      if (!hashed) break;
      if (!hashed->result) {
        failure.emplace(std::move(hashed->result.error()));
        break;
      }
      hashes[to_hash[hashed->index]] = std::move(*hashed->result);
      progress.add_progress(1);
    }
  }
  // The end of a sync's burst of reads (mod jars, then every file hashed):
  // what the workers freed would otherwise stay resident in their arenas.
  if (!to_hash.empty()) release_free_heap_soon();
  progress.finish();
  if (failure) co_return Err(DownloadCheckError(HashFilesError(std::move(*failure))));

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
