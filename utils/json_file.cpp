#include "utils/json_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "utils/files.hpp"
#include "utils/output_file.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace detail {

Task<Result<std::string, IoError>> read_file_bytes(fs::path path) {
  // Captures by reference only: g++ 12 destroys a by-value capture of a
  // callable handed to a coroutine twice.
  auto work = [&path]() -> Result<std::string, IoError> {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err(IoError::last());
    std::string out;
    char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        auto e = IoError::last();
        ::close(fd);
        return Err(e);
      }
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Result<std::string, HttpError>> fetch_body(HttpClient client, std::string url) {
  auto stream = co_await client.open(HttpRequest::get(url));
  if (!stream) co_return Err(std::move(stream.error()));
  if (auto e = status_error(stream->status(), url)) co_return Err(std::move(*e));
  co_return co_await stream->read_all();
}

Task<Result<void, IoError>> save_body(fs::path target, std::string body) {
  auto dirs = [&target] { return create_parent_dirs_now(target); };
  auto made = co_await run_blocking(std::move(dirs));
  if (!made) co_return made;
  TempFileGuard guard(temp_file_path(target));
  auto write = [&guard, &body]() -> Result<void, IoError> {
    auto file = OutputFile::create(guard.path());
    if (!file) return Err(file.error());
    if (auto w = file->write_all(body); !w) return w;
    return file->close();
  };
  auto written = co_await run_blocking(std::move(write));
  if (!written) co_return written;
  auto replaced = co_await replace_file(guard.path(), target);
  if (!replaced) co_return replaced;
  guard.disarm();
  co_return Result<void, IoError>{};
}

}  // namespace detail

Task<Result<void, DownloadFileError>> download_file(HttpClient client, std::string url,
                                                    fs::path target) {
  auto dirs = [&target] { return create_parent_dirs_now(target); };
  auto made = co_await run_blocking(std::move(dirs));
  if (!made) co_return Err(DownloadFileError(std::move(made.error())));
  TempFileGuard guard(temp_file_path(target));

  auto stream = co_await client.open(HttpRequest::get(url));
  if (!stream) co_return Err(DownloadFileError(std::move(stream.error())));
  if (auto e = status_error(stream->status(), url)) co_return Err(DownloadFileError(std::move(*e)));

  auto create = [&guard] { return OutputFile::create(guard.path()); };
  auto file = co_await run_blocking(std::move(create));
  if (!file) co_return Err(DownloadFileError(std::move(file.error())));
  for (;;) {
    auto chunk = co_await stream->next();
    if (!chunk) co_return Err(DownloadFileError(std::move(chunk.error())));
    if (!*chunk) break;
    auto write = [&file, &chunk] { return file->write_all(**chunk); };
    auto written = co_await run_blocking(std::move(write));
    if (!written) co_return Err(DownloadFileError(std::move(written.error())));
  }
  auto close = [&file] { return file->close(); };
  auto closed = co_await run_blocking(std::move(close));
  if (!closed) co_return Err(DownloadFileError(std::move(closed.error())));
  auto replaced = co_await replace_file(guard.path(), target);
  if (!replaced) co_return Err(DownloadFileError(std::move(replaced.error())));
  guard.disarm();
  co_return Result<void, DownloadFileError>{};
}

}  // namespace korvel
