#pragma once
// JSON documents between disk, memory and the network, and single-file
// downloads. The record's own JSON mapping (json::Record) decides what is
// accepted. The HTTP client comes from the caller; nothing here sets
// headers or time-outs, retries or reports progress.

#include <filesystem>
#include <string>
#include <utility>

#include "utils/download_options.hpp"
#include "utils/error.hpp"
#include "utils/files.hpp"
#include "utils/http.hpp"
#include "utils/json_codec.hpp"
#include "utils/json_file_errors.hpp"
#include "utils/runtime.hpp"

namespace korvel {

namespace detail {
// The whole file, read on the blocking pool.
Task<Result<std::string, IoError>> read_file_bytes(std::filesystem::path path);
// GET of `url`; a status from 400 to 599 is an error; the whole body.
Task<Result<std::string, HttpError>> fetch_body(HttpClient client, Url url);
// Creates the parent directories and writes `body` to the target through its
// temporary sibling, which is removed again when a step fails.
Task<Result<void, IoError>> save_body(std::filesystem::path target, std::string body);
// Compact JSON, with a writer failure as an error instead of a throw.
template <class T>
Result<std::string, JsonError> encode_json(const T& record) {
  try {
    return json_write(record);
  } catch (const std::exception& e) {
    return Err(JsonError(e.what()));
  }
}
}  // namespace detail

// Reads a JSON file into a record. A missing file is `Io` (kind not-found).
template <class T>
Task<Result<T, JsonReadError>> read_json(std::filesystem::path path) {
  auto bytes = co_await detail::read_file_bytes(std::move(path));
  if (!bytes) co_return Err(JsonReadError(std::move(bytes.error())));
  auto record = json_read<T>(*bytes);
  if (!record) co_return Err(JsonReadError(std::move(record.error())));
  co_return std::move(*record);
}

// Writes the record as compact JSON through `write_atomic`.
template <class T>
Task<Result<void, JsonWriteError>> write_json(std::filesystem::path path, const T& record) {
  // Encoded before the first suspension, while `record` is certainly alive.
  auto text = detail::encode_json(record);
  if (!text) co_return Err(JsonWriteError(std::move(text.error())));
  auto written = co_await write_atomic(std::move(path), std::move(*text));
  if (!written) co_return Err(JsonWriteError(std::move(written.error())));
  co_return Result<void, JsonWriteError>{};
}

// The same, leaving a file that already holds exactly the encoded record as
// it is (no write, no flush); true when it wrote.
template <class T>
Task<Result<bool, JsonWriteError>> write_json_if_changed(std::filesystem::path path,
                                                         const T& record) {
  auto text = detail::encode_json(record);
  if (!text) co_return Err(JsonWriteError(std::move(text.error())));
  auto written = co_await write_atomic_if_changed(std::move(path), std::move(*text));
  if (!written) co_return Err(JsonWriteError(std::move(written.error())));
  co_return *written;
}

// Fetches a JSON document and reads it into a record; nothing is written.
template <class T>
Task<Result<T, FetchJsonParsedError>> fetch_json(HttpClient client, Url url) {
  auto body = co_await detail::fetch_body(std::move(client), std::move(url));
  if (!body) co_return Err(FetchJsonParsedError(std::move(body.error())));
  auto record = json_read<T>(*body);
  if (!record) co_return Err(FetchJsonParsedError(std::move(record.error())));
  co_return std::move(*record);
}

// Fetches a JSON document, reads it, then stores the body byte for byte at
// `target`. A body that does not read leaves the disk untouched.
template <class T>
Task<Result<T, FetchJsonError>> fetch_json_and_save(HttpClient client, Url url,
                                                    std::filesystem::path target) {
  auto body = co_await detail::fetch_body(std::move(client), std::move(url));
  if (!body) co_return Err(FetchJsonError(std::move(body.error())));
  auto record = json_read<T>(*body);
  if (!record) co_return Err(FetchJsonError(std::move(record.error())));
  auto saved = co_await detail::save_body(std::move(target), std::move(*body));
  if (!saved) co_return Err(FetchJsonError(std::move(saved.error())));
  co_return std::move(*record);
}

// Streams `url` into the target's temporary sibling and renames it into
// place. On failure no temporary remains and the old target is unchanged. A
// body longer than `max_bytes` fails with a `Body` error as soon as it is.
Task<Result<void, DownloadFileError>> download_file(HttpClient client, Url url,
                                                    std::filesystem::path target,
                                                    uint64_t max_bytes = kUnsizedDownloadCap);

}  // namespace korvel
