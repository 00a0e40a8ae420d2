#pragma once
// Stand-in for the mod id reader until it lands: a file that is not a zip
// archive is a zip error, a stored "fabric.mod.json" gives its "id", and
// anything else gives no id. Removed once the real reader is in.

#include <filesystem>
#include <optional>
#include <string>

#include "utils/error.hpp"
#include "utils/mod_id_errors.hpp"
#include "utils/read_file.hpp"
#include "utils/runtime.hpp"
#include "utils/zip_reader_error.hpp"

namespace korvel {

inline Task<Result<std::optional<std::string>, ModIdError>> read_mod_id_with_fallback(
    std::filesystem::path jar) {
  auto bytes = co_await read_file_to_string(jar);
  if (!bytes) co_return Err(ModIdError(std::move(bytes.error())));
  if (bytes->rfind("PK\x03\x04", 0) != 0) {
    co_return Err(ModIdError(ZipReaderError("invalid zip archive: no local file header")));
  }
  auto at = bytes->find("\"id\":\"");
  if (at == std::string::npos) co_return std::optional<std::string>{};
  at += 6;
  auto end = bytes->find('"', at);
  if (end == std::string::npos) co_return std::optional<std::string>{};
  co_return std::optional<std::string>(bytes->substr(at, end - at));
}

}  // namespace korvel
