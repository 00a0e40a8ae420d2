#pragma once
// Reading a whole file on the blocking pool.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/platform/pages.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// The file's bytes; a missing file is an error whose `is_not_found()` holds,
// and so is a directory (EISDIR).
Result<std::string, IoError> read_file_to_string_blocking(const std::filesystem::path& path);

Task<Result<std::string, IoError>> read_file_to_string(std::filesystem::path path);

// Buffers for whole-file reads, shared by the threads of one batch of reads
// (a pack of mod jars read on the blocking pool). A read borrows the
// smallest free buffer that holds the file and returns it afterwards, so
// the pool holds no more buffers than reads were in progress at once, each
// as large as the largest file it held. Buffers are never cleared, and their
// memory is mapped from the system: the pool costs no allocation per file
// and, once dropped, leaves nothing behind in the allocator's arenas of the
// threads that used it.
class FileBufferPool {
 public:
  // One file's bytes in a borrowed buffer, returned to the pool when the
  // lease is dropped.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    std::string_view bytes() const { return {buffer_.data, size_}; }

   private:
    friend class FileBufferPool;
    Lease(FileBufferPool* pool, platform::PageMapping buffer, size_t size)
        : pool_(pool), buffer_(buffer), size_(size) {}
    FileBufferPool* pool_;
    platform::PageMapping buffer_;
    size_t size_;
  };

  FileBufferPool() = default;
  ~FileBufferPool();
  FileBufferPool(const FileBufferPool&) = delete;
  FileBufferPool& operator=(const FileBufferPool&) = delete;

  // The whole file at `path`; errors as `read_file_to_string_blocking`. A
  // file that grows while it is read is read to its end. The pool must
  // outlive the lease.
  Result<Lease, IoError> read(const std::filesystem::path& path);

  // Buffers held now, lent or free.
  size_t buffer_count() const;

 private:
  platform::PageMapping borrow(size_t size);
  void give_back(platform::PageMapping buffer);

  mutable std::mutex lock_;
  std::vector<platform::PageMapping> free_;
  size_t count_ = 0;
};

}  // namespace korvel
