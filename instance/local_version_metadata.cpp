/*
 * Checks a version id, builds the path to its JSON file under the base directory and parses it,
 * reporting a refused id in the same error type as a failed read.
 */
#include "instance/local_version_metadata.hpp"

#include <cerrno>

#include "utils/json_file.hpp"
#include "utils/paths.hpp"

namespace korvel {

namespace {

bool usable_id(std::string_view id) {
  // The length 3 keeps the NUL in the set; a view of the bare literal would stop before it.
  // "1.20.1" passes, "a/b" does not.
  return !id.empty() && id != "." && id != ".." &&
         id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

Task<Result<VersionMetadata, VersionMetadataError>> read_local_version_metadata(
    std::filesystem::path base, std::string id) {
  if (!usable_id(id)) {
    IoError invalid(std::error_code(EINVAL, std::generic_category()),
                    "invalid version id " + debug_quote(id));
    co_return Err(VersionMetadataError(JsonReadError(std::move(invalid))));
  }
  auto path = safe_join(base, version_json_path("versions", id));
  if (!path) {
    IoError invalid(std::error_code(EINVAL, std::generic_category()), path.error().display());
    co_return Err(VersionMetadataError(JsonReadError(std::move(invalid))));
  }
  auto read = co_await read_json<VersionMetadata>(std::move(*path));
  if (!read) co_return Err(VersionMetadataError(std::move(read.error())));
  co_return std::move(*read);
}

}  // namespace korvel
