#pragma once
// A file opened for writing (created, or emptied when it exists), written
// with blocking calls: use it from the blocking pool or a thread that may
// block on the disk.

#include <filesystem>
#include <string_view>

#include "utils/error.hpp"
#include "utils/platform/file.hpp"

namespace korvel {

class OutputFile {
 public:
  OutputFile() = default;  // closed
  static Result<OutputFile, IoError> create(const std::filesystem::path& path);

  // Writes every byte; a write that takes none is an error.
  Result<void, IoError> write_all(std::string_view data);
  // Closes the file, reporting what the system reports.
  Result<void, IoError> close();

 private:
  explicit OutputFile(platform::File file) : file_(std::move(file)) {}
  platform::File file_;
};

}  // namespace korvel
