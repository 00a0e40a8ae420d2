#pragma once
// Pointing every download of a version record at one server laid out like a
// game directory (versions/, assets/indexes/, libraries/).

#include <filesystem>

#include "instance/version_metadata.hpp"
#include "instance/version_metadata_errors.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

// A new record whose client jar, asset index, library jars and native jars
// are fetched below `base_url`. A library that names only a Maven repository
// gets a complete artifact: its own SHA-1 and size, else those of the jar in
// `game_dir`'s libraries (fetched from the repository when missing).
Task<Result<VersionMetadata, VersionMetadataError>> rebase_version_downloads(
    VersionMetadata version, HttpClient client, Url base_url, std::filesystem::path game_dir);

}  // namespace korvel
