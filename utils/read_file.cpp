#include "utils/read_file.hpp"

#include <asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <utility>

#include "utils/platform/file.hpp"

namespace korvel {

Result<std::string, IoError> read_file_to_string_blocking(const std::filesystem::path& path) {
  return platform::read_file(path);
}

Task<Result<std::string, IoError>> read_file_to_string(std::filesystem::path path) {
  co_return co_await run_blocking([&] { return read_file_to_string_blocking(path); });
}

FileBufferPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), buffer_(other.buffer_), size_(other.size_) {}

FileBufferPool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->give_back(buffer_);
}

FileBufferPool::~FileBufferPool() {
  for (auto& buffer : free_) platform::unmap_pages(buffer);
}

size_t FileBufferPool::buffer_count() const {
  std::lock_guard guard(lock_);
  return count_;
}

size_t FileBufferPool::held_bytes() const {
  std::lock_guard guard(lock_);
  return held_;
}

void FileBufferPool::release_free() {
  std::vector<platform::PageMapping> dropped;
  {
    std::lock_guard guard(lock_);
    dropped.swap(free_);
    for (const auto& buffer : dropped) held_ -= buffer.size;
    count_ -= dropped.size();
  }
  for (auto& buffer : dropped) platform::unmap_pages(buffer);
}

platform::PageMapping FileBufferPool::borrow(size_t size) {
  platform::PageMapping dropped;
  {
    std::lock_guard guard(lock_);
    // The smallest that fits; else the largest makes way for a larger one,
    // so there are never more buffers than reads at once.
    auto best = free_.end();
    auto largest = free_.end();
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->size >= size && (best == free_.end() || it->size < best->size)) best = it;
      if (largest == free_.end() || it->size > largest->size) largest = it;
    }
    if (best != free_.end()) {
      auto buffer = *best;
      free_.erase(best);
      return buffer;
    }
    if (largest != free_.end()) {
      dropped = *largest;
      free_.erase(largest);
      held_ -= dropped.size;
    } else {
      ++count_;
    }
  }
  platform::unmap_pages(dropped);
  platform::PageMapping fresh;
  try {
    fresh = platform::map_pages(size);
  } catch (...) {
    std::lock_guard guard(lock_);
    --count_;
    throw;
  }
  std::lock_guard guard(lock_);
  held_ += fresh.size;
  return fresh;
}

void FileBufferPool::give_back(platform::PageMapping buffer) {
  std::lock_guard guard(lock_);
  free_.push_back(buffer);
}

Result<FileBufferPool::Lease, IoError> FileBufferPool::read(const std::filesystem::path& path) {
  auto file = platform::open_file(path);
  if (!file) return Err(file.error());
  auto identity = platform::file_identity(*file);
  if (!identity) return Err(identity.error());
  if (identity->is_directory) return Err(IoError::from_errno(EISDIR));
  // One byte beyond the size shows the end in the same read; a file that
  // reports no size (or grew) is read on into a buffer twice as large.
  Lease lease(this, borrow(identity->size + 1), 0);
  for (;;) {
    auto& buffer = lease.buffer_;
    auto got = platform::read_full(*file, buffer.data + lease.size_, buffer.size - lease.size_);
    if (!got) return Err(got.error());
    lease.size_ += *got;
    if (lease.size_ < buffer.size) return lease;
    auto grown = borrow(buffer.size * 2);
    std::memcpy(grown.data, buffer.data, lease.size_);
    give_back(buffer);
    buffer = grown;
  }
}

struct KeptFileBuffers::State {
  State(const asio::any_io_executor& ex, std::chrono::steady_clock::duration keep)
      : timer(ex), keep(keep) {}

  // Guards the counts and every call on the timer.
  std::mutex lock;
  FileBufferPool pool;
  asio::steady_timer timer;
  const std::chrono::steady_clock::duration keep;
  size_t users = 0;
  // Moves on with every use and let-go, so a release that came due before
  // the pool was taken up and let go again does not cut the new wait short.
  uint64_t round = 0;
};

// Held by every copy of a scan's pool pointer; the last copy lets go.
struct KeptFileBuffers::Use {
  explicit Use(std::shared_ptr<State> s) : state(std::move(s)) {
    std::lock_guard guard(state->lock);
    ++state->users;
    ++state->round;
  }
  ~Use();
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  std::shared_ptr<State> state;
};

KeptFileBuffers::KeptFileBuffers(const asio::any_io_executor& ex,
                                 std::chrono::steady_clock::duration keep)
    : state_(std::make_shared<State>(ex, keep)) {}

KeptFileBuffers::~KeptFileBuffers() = default;

std::shared_ptr<FileBufferPool> KeptFileBuffers::use() {
  // Counted by the holder itself, so a failed allocation counts nothing.
  auto held = std::make_shared<Use>(state_);
  return std::shared_ptr<FileBufferPool>(std::move(held), &state_->pool);
}

size_t KeptFileBuffers::held_bytes() const { return state_->pool.held_bytes(); }

KeptFileBuffers::Use::~Use() {
  std::lock_guard guard(state->lock);
  if (--state->users > 0) return;
  const uint64_t round = ++state->round;
  try {
    // Re-arming cancels an earlier wait that has not yet come due.
    state->timer.expires_after(state->keep);
    state->timer.async_wait([weak = std::weak_ptr(state), round](const std::error_code& ec) {
      if (ec) return;
      auto s = weak.lock();
      if (!s) return;
      std::lock_guard guard(s->lock);
      if (s->users == 0 && s->round == round) s->pool.release_free();
    });
  } catch (...) {
    // No wait, no keeping.
    state->pool.release_free();
  }
}

KeptFileBuffers& process_file_buffers() {
  // Never destroyed: its timer belongs to the blocking pool, which static
  // destruction may take down first.
  static auto* buffers = new KeptFileBuffers(blocking_pool().get_executor(), kFileBufferKeep);
  return *buffers;
}

}  // namespace korvel
