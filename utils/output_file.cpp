/*
 * Opens a file through the platform layer and passes writes and the close on to it, with failures
 * handed back as values.
 */
#include "utils/output_file.hpp"

#include <cerrno>

namespace korvel {

Result<OutputFile, IoError> OutputFile::create(const std::filesystem::path& path) {
  auto file = platform::open_file(path, platform::for_writing(0644));
  if (!file) return Err(std::move(file.error()));
  return OutputFile(std::move(*file));
}

Result<void, IoError> OutputFile::write_all(std::string_view data) {
  // A default-constructed object ends here with EBADF, before the platform write.
  if (!file_.is_open()) return Err(IoError::from_errno(EBADF));
  return platform::write_all(file_, data);
}

Result<void, IoError> OutputFile::close() { return file_.close(); }

}  // namespace korvel
