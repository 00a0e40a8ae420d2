// The POSIX side of the directory lock: an open-file-description lock, so
// that two handles of one process exclude each other as two processes do.
#if !defined(_WIN32)

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "utils/platform/dir_lock.hpp"
#include "utils/platform/platform.hpp"

namespace korvel::platform {

namespace {

// The id is parsed from the first 15 bytes up to the first character that is no digit, so "4242\n"
// gives 4242. An empty file, as a holder leaves it between taking the lock and writing, gives no
// id.
std::optional<uint32_t> holder_of(int fd) {
  char text[16] = {};
  ssize_t n = 0;
  do {
    n = ::pread(fd, text, sizeof text - 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  uint32_t pid = 0;
  auto [end, ec] = std::from_chars(text, text + n, pid);
  if (ec != std::errc() || end == text || pid == 0) return std::nullopt;
  return pid;
}

}  // namespace

Result<std::variant<DirLock, DirLockBusy>, IoError> try_lock_dir(const std::filesystem::path& dir,
                                                                 std::string_view name) {
  auto path = dir / std::string(name);
  int fd = -1;
  do {
    // Opened without O_TRUNC, since at this point the text may still belong to a live holder.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err(IoError::last());
  File file(fd);
  // Start and length stay zero, which covers the whole file at any size; this kind of lock also
  // requires a zero `l_pid`.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return DirLockBusy{holder_of(fd)};
    return Err(IoError::last());
  }
  std::string pid = std::to_string(current_process_id()) + "\n";
  // Emptied only once the lock is won, so that no tail of a longer old text follows the new id.
  if (::ftruncate(fd, 0) != 0) return Err(IoError::last());
  if (auto wrote = write_all(file, pid); !wrote) return Err(wrote.error());
  return DirLock(std::move(file));
}

uint32_t parent_process_id() { return static_cast<uint32_t>(::getppid()); }

}  // namespace korvel::platform

#endif
