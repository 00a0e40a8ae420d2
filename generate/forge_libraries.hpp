#pragma once
// The library jars a Forge or NeoForge installer placed beside the version
// it installed: which of them the version does not already name, and their
// `Library` records for publishing.

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "generate/loader/forge_errors.hpp"
#include "instance/library.hpp"
#include "instance/version_metadata.hpp"
#include "utils/error.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

// The jars of `files` (extension exactly "jar") as paths relative to
// `libraries_dir`, in input order. A jar outside it fails the whole list.
Result<std::vector<std::filesystem::path>, ForgeError> forge_library_jar_paths(
    std::vector<std::filesystem::path> files, const std::filesystem::path& libraries_dir);

struct ExtraForgeLibFile {
  std::filesystem::path local_path;
  std::string relative_path;  // "/"-separated, below the libraries directory
  std::string name;           // the Maven coordinate
};

// One record per (file, SHA-1) pair, in order: the coordinate as name and
// an artifact at "libraries/" + the relative path, resolved against
// `libraries_base_url` (a base without a trailing "/" loses its last segment).
Result<std::vector<Library>, ExtraForgeLibsError> extra_forge_library_records(
    std::vector<ExtraForgeLibFile> files, std::vector<std::string> sha1s,
    const Url& libraries_base_url);

// The Maven coordinate of a jar below the libraries directory:
// com/example/lib/1.0/lib-1.0-natives-windows.jar gives
// com.example:lib:1.0:natives:windows.
Result<std::string, MavenLibraryPathError> maven_coordinate_for_library_path(
    const std::filesystem::path& libraries_dir, const std::filesystem::path& path);

// The names of every library of the versions.
std::unordered_set<std::string> library_name_set(const std::vector<VersionMetadata>& versions);

// The publishing conversion of the extra files: non-jars, coordinates the
// versions name already and the installers' own tools are skipped (with a
// debug line under generate::instance); the rest are hashed and recorded.
Task<Result<std::vector<Library>, ExtraForgeLibsError>> extra_forge_libraries(
    std::filesystem::path libraries_dir, std::vector<std::filesystem::path> extra_files,
    std::unordered_set<std::string> library_names, Url libraries_base_url);

}  // namespace korvel
