#pragma once
// Reading a version document stored in a game directory:
// <base>/versions/<id>/<id>.json.

#include <filesystem>
#include <string>

#include "instance/version_metadata.hpp"
#include "instance/version_metadata_errors.hpp"
#include "utils/error.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Every call reads the file again. An id that is not a single file-name
// segment is refused before any path is formed.
Task<Result<VersionMetadata, VersionMetadataError>> read_local_version_metadata(
    std::filesystem::path base, std::string id);

}  // namespace korvel
