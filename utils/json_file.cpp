/*
 * Moves bytes between HTTP, memory and disk for the JSON templates and for streamed downloads.
 * Blocking file work is handed to run_blocking and awaited before the next step, so the locals its
 * callables capture by reference stay in the coroutine frame meanwhile. Both writers create parent
 * directories, fill a guarded temporary sibling, close it, rename it over the target and only then
 * disarm the guard.
 */
#include "utils/json_file.hpp"

#include "utils/files.hpp"
#include "utils/platform/file.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kFileMode = 0644;
}  // namespace

namespace detail {

Task<Result<std::string, IoError>> read_file_bytes(fs::path path) {
  // Captures by reference only: g++ 12 destroys a by-value capture of a
  // callable handed to a coroutine twice.
  auto work = [&path] { return platform::read_file(path); };
  co_return co_await run_blocking(std::move(work));
}

Task<Result<std::string, HttpError>> fetch_body(HttpClient client, Url url) {
  auto stream = co_await client.open(HttpRequest::get(url));
  if (!stream) co_return Err(std::move(stream.error()));
  // Checked before the body is read, so a 404 becomes an HTTP error and its page never reaches the
  // JSON reader.
  if (auto e = status_error(stream->status(), url.as_str())) co_return Err(std::move(*e));
  co_return co_await stream->read_all();
}

Task<Result<void, IoError>> save_body(fs::path target, std::string body) {
  auto dirs = [&target] { return create_parent_dirs_now(target); };
  auto made = co_await run_blocking(std::move(dirs));
  if (!made) co_return made;
  TempFileGuard guard(temp_file_path(target));
  auto write = [&guard, &body]() -> Result<void, IoError> {
    auto file = platform::open_file(guard.path(), platform::for_writing(kFileMode));
    if (!file) return Err(file.error());
    if (auto w = platform::write_all(*file, body); !w) return w;
    // The result of close counts too: a write error can surface only here, and the rename must not
    // follow it.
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

Task<Result<void, DownloadFileError>> download_file(HttpClient client, Url url, fs::path target,
                                                    uint64_t max_bytes) {
  // Made before the request, so a 404 still leaves the new directories behind, unlike
  // fetch_json_and_save, which creates them after parsing.
  auto dirs = [&target] { return create_parent_dirs_now(target); };
  auto made = co_await run_blocking(std::move(dirs));
  if (!made) co_return Err(DownloadFileError(std::move(made.error())));
  TempFileGuard guard(temp_file_path(target));

  auto stream = co_await client.open(HttpRequest::get(url));
  if (!stream) co_return Err(DownloadFileError(std::move(stream.error())));
  if (auto e = status_error(stream->status(), url.as_str()))
    co_return Err(DownloadFileError(std::move(*e)));

  auto create = [&guard] {
    return platform::open_file(guard.path(), platform::for_writing(kFileMode));
  };
  auto file = co_await run_blocking(std::move(create));
  if (!file) co_return Err(DownloadFileError(std::move(file.error())));
  for (;;) {
    // max_bytes limits the whole body, yet it is passed on each call; the loop keeps no count of
    // its own.
    auto chunk = co_await stream->next_capped(max_bytes);
    if (!chunk) co_return Err(DownloadFileError(std::move(chunk.error())));
    // An empty optional inside a successful result marks the end of the body; a failure was
    // already returned above.
    if (!*chunk) break;
    auto write = [&file, &chunk] { return platform::write_all(*file, **chunk); };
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
