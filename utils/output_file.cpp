#include "utils/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace korvel {

Result<OutputFile, IoError> OutputFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Err(IoError::last());
  return OutputFile(fd);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void, IoError> OutputFile::write_all(std::string_view data) {
  if (fd_ < 0) return Err(IoError::from_errno(EBADF));
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(IoError::last());
    }
    if (n == 0)
      return Err(
          IoError(std::make_error_code(std::errc::io_error), "failed to write whole buffer"));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void, IoError> OutputFile::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Err(IoError::last());
  return {};
}

}  // namespace korvel
