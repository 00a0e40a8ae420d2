#pragma once
// A file opened for writing (created, or emptied when it exists), written
// with blocking calls: use it from the blocking pool.

#include <filesystem>
#include <string_view>

#include "utils/error.hpp"

namespace korvel {

class OutputFile {
 public:
  OutputFile() = default;  // closed
  static Result<OutputFile, IoError> create(const std::filesystem::path& path);
  OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes every byte; a write that takes none is an error.
  Result<void, IoError> write_all(std::string_view data);
  // Closes the file, reporting what the system reports.
  Result<void, IoError> close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace korvel
