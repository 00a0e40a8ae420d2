/*
 * Turns jar files found below a libraries directory into library records with a Maven name, a
 * download URL, a SHA-1 and a size. extra_forge_libraries drives the work: it names each jar from
 * its path, drops those covered elsewhere, hashes the rest together, then hands files and hashes
 * to extra_forge_library_records. The two lists are matched by position, so their order must stay
 * the same from filtering to the final records. Files that are not jars are passed over, while a
 * jar that cannot be placed or read fails the whole call.
 */
#include "generate/forge_libraries.hpp"

#include <algorithm>
#include <system_error>

#include "generate/generator_helpers.hpp"
#include "utils/file_check.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstanceTarget = "generate::instance";

// "a.jar" and "a.b.jar" are jars; "JAR", "a.jar.sha1", ".jar" are not.
bool has_jar_extension(const fs::path& path) { return path.extension() == ".jar"; }

// Backslashes become forward slashes so that the same text can be split into path components and
// joined into a URL.
std::string relative_text(const fs::path& relative) {
  std::string text = utf8_lossy(relative.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

// The extension is tested before the prefix, so a non-jar outside the directory is skipped while a
// jar outside it ends the call with an error. Order and duplicates are kept.
Result<std::vector<fs::path>, ForgeError> forge_library_jar_paths(std::vector<fs::path> files,
                                                                  const fs::path& libraries_dir) {
  std::vector<fs::path> out;
  for (auto& file : files) {
    if (!has_jar_extension(file)) continue;
    auto relative = strip_path_prefix(file, libraries_dir);
    if (!relative) return Err(ForgeError(std::move(relative.error())));
    out.push_back(std::move(*relative));
  }
  return out;
}

Result<std::vector<Library>, ExtraForgeLibsError> extra_forge_library_records(
    std::vector<ExtraForgeLibFile> files, std::vector<std::string> sha1s,
    const Url& libraries_base_url) {
  std::vector<Library> out;
  // Stops at the shorter list, so no index runs past the end of either.
  const size_t n = std::min(files.size(), sha1s.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Url url = url_resolve_expect(libraries_base_url, join_rel("libraries", files[i].relative_path));
    std::error_code ec;
    // The size is read from disk here, after hashing, so each file must still exist; the first
    // failure discards the records built so far.
    auto size = fs::file_size(files[i].local_path, ec);
    if (ec) return Err(ExtraForgeLibsError(IoError(ec)));
    Library library;
    library.name = std::move(files[i].name);
    library.downloads =
        LibraryDownloads{.artifact = Download{std::move(sha1s[i]), std::move(url), size}};
    out.push_back(std::move(library));
  }
  return out;
}

// Reads the coordinate backwards from the path: file, version, artifact, and what is left is the
// group. For "net/a/tool/1.0/tool-1.0-client.jar" the stem is "tool-1.0-client"; removing
// "tool-1.0" leaves "-client", which gives "net.a:tool:1.0:client".
Result<std::string, MavenLibraryPathError> maven_coordinate_for_library_path(
    const fs::path& libraries_dir, const fs::path& path) {
  auto relative = strip_path_prefix(path, libraries_dir);
  if (!relative)
    return Err(MavenLibraryPathError(MavenLibraryPathError::OutsideLibrariesDir{path}));
  auto parts = relative_path_components(relative_text(*relative));
  if (parts.size() < 3)
    return Err(MavenLibraryPathError(MavenLibraryPathError::InvalidLayout{path}));
  const std::string& file = parts[parts.size() - 1];
  const std::string& version = parts[parts.size() - 2];
  const std::string& artifact = parts[parts.size() - 3];
  std::string group = join_with_dots(std::vector<std::string>(parts.begin(), parts.end() - 3));

  const std::string stem = fs::path(file).stem().string();
  const std::string expected = join_with_dash(artifact, version);
  // Without the dash test, "tool-1.01.jar" in a "1.0" directory would pass as "tool-1.0" with a
  // suffix of "1".
  std::string_view rest(stem);
  // The classifier, when there is one, follows after a dash of its own.
  if (!rest.starts_with(expected) ||
      (rest.size() > expected.size() && rest[expected.size()] != '-')) {
    return Err(MavenLibraryPathError(MavenLibraryPathError::InvalidLayout{path}));
  }
  std::string suffix(rest.substr(expected.size()));
  std::replace(suffix.begin(), suffix.end(), '-', ':');
  return fmt::format("{}:{}:{}{}", group, artifact, version, suffix);
}

std::unordered_set<std::string> library_name_set(const std::vector<VersionMetadata>& versions) {
  std::unordered_set<std::string> names;
  for (const auto& version : versions) {
    for (const auto& library : version.libraries) names.insert(library.name);
  }
  return names;
}

// Parameters are taken by value because the coroutine may outlive the caller's arguments while it
// waits for the hashes.
Task<Result<std::vector<Library>, ExtraForgeLibsError>> extra_forge_libraries(
    fs::path libraries_dir, std::vector<fs::path> extra_files,
    std::unordered_set<std::string> library_names, Url libraries_base_url) {
  std::vector<ExtraForgeLibFile> retained;
  for (auto& file : extra_files) {
    if (!has_jar_extension(file)) {
      log_debug(kInstanceTarget, "Skipping non-jar file: {}", utf8_lossy(file.string()));
      continue;
    }
    auto name = maven_coordinate_for_library_path(libraries_dir, file);
    if (!name) co_return Err(ExtraForgeLibsError(std::move(name.error())));
    // The set needs an exact match, version and classifier included; the two installertools
    // prefixes match whatever the version.
    if (library_names.contains(*name) ||
        name->starts_with("net.neoforged.installertools:installertools:") ||
        name->starts_with("net.minecraftforge:installertools:")) {
      log_debug(kInstanceTarget, "Skipping extra forge lib already covered elsewhere: {}", *name);
      continue;
    }
    // Dereferenced below without a test, since naming the file already stripped this same prefix
    // with success.
    auto relative = strip_path_prefix(file, libraries_dir);
    retained.push_back(ExtraForgeLibFile{file, relative_text(*relative), std::move(*name)});
  }
  // Copied rather than moved, as the records still need each local_path to read its size.
  std::vector<fs::path> paths;
  paths.reserve(retained.size());
  for (const auto& f : retained) paths.push_back(f.local_path);
  auto sha1s = co_await hash_files(std::move(paths));
  if (!sha1s) co_return Err(ExtraForgeLibsError(std::move(sha1s.error())));
  co_return extra_forge_library_records(std::move(retained), std::move(*sha1s), libraries_base_url);
}

}  // namespace korvel
