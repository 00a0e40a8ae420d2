#pragma once
// Reading a whole file on the blocking pool.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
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

  // Buffers held now, lent or free, and their bytes.
  size_t buffer_count() const;
  size_t held_bytes() const;

  // Unmaps the free buffers; lent ones stay with their leases.
  void release_free();

 private:
  platform::PageMapping borrow(size_t size);
  void give_back(platform::PageMapping buffer);

  mutable std::mutex lock_;
  std::vector<platform::PageMapping> free_;
  size_t count_ = 0;
  size_t held_ = 0;
};

// How long the process's buffers stay mapped after the last scan lets go of
// them: a sync reads its mod jars and then checks its files back to back,
// while an idle launcher should hold nothing.
inline constexpr std::chrono::seconds kFileBufferKeep{10};

// A `FileBufferPool` shared by the scans that follow one another: it keeps
// its buffers while any scan uses it and for `keep` after the last one is
// done, so a scan that starts within that time finds its memory already
// faulted in. The release is one timer wait on `ex`, armed when the last
// user lets go; a scan that starts before it runs keeps the buffers.
class KeptFileBuffers {
 public:
  KeptFileBuffers(const asio::any_io_executor& ex, std::chrono::steady_clock::duration keep);
  ~KeptFileBuffers();
  KeptFileBuffers(const KeptFileBuffers&) = delete;
  KeptFileBuffers& operator=(const KeptFileBuffers&) = delete;

  // The pool for one scan, in use until the last copy of the pointer is
  // dropped. Copies may outlive this object.
  std::shared_ptr<FileBufferPool> use();

  size_t held_bytes() const;

 private:
  struct State;
  struct Use;
  std::shared_ptr<State> state_;
};

// The process's buffers, released on the blocking pool `kFileBufferKeep`
// after the last scan.
KeptFileBuffers& process_file_buffers();

}  // namespace korvel
