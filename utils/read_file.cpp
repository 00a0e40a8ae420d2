#include "utils/read_file.hpp"

#include <algorithm>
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
    } else {
      ++count_;
    }
  }
  platform::unmap_pages(dropped);
  try {
    return platform::map_pages(size);
  } catch (...) {
    std::lock_guard guard(lock_);
    --count_;
    throw;
  }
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

}  // namespace korvel
