#pragma once
// Where a library's jar and native jars live under "libraries", the URL of a
// jar in a Maven repository, the server the game vendor publishes libraries
// on, and the file check tasks of a library.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/game_platform.hpp"
#include "instance/library.hpp"
#include "instance/library_metadata_errors.hpp"
#include "utils/error.hpp"
#include "utils/file_tasks.hpp"

namespace korvel {

// "org.lwjgl:lwjgl:3.2.2" -> "org/lwjgl/lwjgl/3.2.2/lwjgl-3.2.2.jar". Pieces
// that could lead out of the libraries directory are refused.
Result<std::string, LibraryMetadataError> library_relative_path(std::string_view name);

// base / "libraries" / the relative path.
Result<std::filesystem::path, LibraryMetadataError> library_file_path(
    std::string_view name, const std::filesystem::path& base);

// The jar's URL in the library's Maven repository (`url`).
Result<Url, LibraryMetadataError> library_artifact_url(const Library& library);

// The game vendor's library server, which the vendor's version documents
// and most of the built-in library tables download from.
const Url& library_server_base_url();

// Points each download (jar and classifiers) of `libraries` that lies on the
// vendor's library server at the same path below `base`; downloads from
// other hosts stay. Nothing changes when `base` is the vendor's server.
void move_library_server_downloads(std::vector<Library>& libraries, const Url& base);

// "libraries/<group>/<artifact>/<version>/<classifier>/<file name of the URL>".
Result<std::string, LibraryMetadataError> library_natives_path(std::string_view name,
                                                               std::string_view classifier,
                                                               const Download& download);

// The key of a `natives` map for a platform: the os name, with "-arm64" or
// "-arm32" for those architectures.
std::string natives_key_for_platform(std::string_view os_name, std::string_view arch);

// A library's native jar for one platform: its download (borrowed from the
// library) and where it lies below the base directory.
struct NativeJar {
  const Download* download = nullptr;
  std::filesystem::path path;
};

// None when the library's natives map has no entry for the platform's key
// or the entry's classifier has no download.
Result<std::optional<NativeJar>, LibraryMetadataError> library_native_jar(
    const Library& library, const GamePlatform& platform, const std::filesystem::path& base);

FileCheckTask download_task_from_download(const Download& download,
                                          const std::filesystem::path& target);

// The jar task, then the native jar tasks: for the platform's natives key
// when a platform is given, for every natives entry otherwise.
Result<std::vector<FileCheckTask>, LibraryMetadataError> library_download_tasks(
    const Library& library, const std::filesystem::path& base,
    const std::optional<GamePlatform>& platform);

// Appends the "/"-separated pieces of `relative` to `base`, dropping empty ones.
std::filesystem::path join_relative_path(const std::filesystem::path& base,
                                         std::string_view relative);

// The same on a path text, in place: `base` becomes the text of
// `join_relative_path(base, relative)`. For paths built by the thousand.
void append_relative_path(std::string& base, std::string_view relative);

}  // namespace korvel
