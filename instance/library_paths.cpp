/*
 * Turns a library's Maven name into paths and URLs, and those into file check tasks.
 * `library_relative_path` is the base of it: it splits and checks the name, and the jar path, the
 * repository URL and the native jar directory are all built from its result.
 * `library_download_tasks` combines them, adding the jar first and then the native jars, and gives
 * up at the first error. Separately, `move_library_server_downloads` rewrites download URLs in
 * place, so it has to run before the tasks are made, as they copy the URLs.
 */
#include "instance/library_paths.hpp"

#include <fmt/format.h>

#include "utils/paths.hpp"

namespace korvel {

namespace {

// Keeps empty pieces, so the result has one piece more than there are separators: "g:a:1:" gives
// four, the last one empty, and an empty text gives one. The pieces are views into `text` and must
// not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// `name` serves only the error, which reports the library together with the relative path that
// `safe_join` refused.
Result<std::filesystem::path, LibraryMetadataError> join_library_path(
    std::string_view name, const std::filesystem::path& base, const std::string& relative) {
  auto joined = safe_join(base, relative);
  if (!joined) {
    return Err(LibraryMetadataError(
        LibraryMetadataError::InvalidLibraryPath{std::string(name), relative}));
  }
  return std::move(*joined);
}

// The path of `url` below `base` ("org/lwjgl/..."), or none when `url` is
// not on `base`'s origin under its path.
std::optional<std::string> path_below(const Url& url, const Url& base) {
  // Comparing ports with the scheme's default filled in makes an https URL that spells out port
  // 443 match a base that leaves it out.
  if (url.has_opaque_path() || url.scheme() != base.scheme() || url.host() != base.host() ||
      url.port_or_known_default() != base.port_or_known_default()) {
    return std::nullopt;
  }
  std::string prefix = base.path();
  // The closing slash makes the match end at a directory boundary: a base path "/repo" becomes
  // "/repo/" and does not match "/repository/a.jar".
  if (!prefix.ends_with('/')) prefix.push_back('/');
  std::string path = url.path();
  if (!path.starts_with(prefix)) return std::nullopt;
  return path.substr(prefix.size());
}

void move_download(Download& download, const Url& from, const Url& to) {
  auto relative = path_below(download.url, from);
  if (!relative) return;
  // The new URL starts from `to`, so the query and fragment must be copied over from the old one
  // before it is overwritten.
  Url moved = to.with_path_appended(*relative);
  moved.set_query(download.url.query());
  moved.set_fragment(download.url.fragment());
  download.url = std::move(moved);
}

}  // namespace

const Url& library_server_base_url() {
  // Built on the first call and kept, so the reference stays valid for the rest of the program.
  static const Url url = builtin_url("https://libraries.minecraft.net/");
  return url;
}

void move_library_server_downloads(std::vector<Library>& libraries, const Url& base) {
  const Url& server = library_server_base_url();
  if (base == server) return;
  // Both kinds of download are changed in place. A library's own repository `url` is left alone,
  // so a library without `downloads` is passed over.
  for (auto& library : libraries) {
    if (!library.downloads) continue;
    if (library.downloads->artifact) move_download(*library.downloads->artifact, server, base);
    if (library.downloads->classifiers) {
      for (auto& [classifier, download] : *library.downloads->classifiers) {
        move_download(download, server, base);
      }
    }
  }
}

Result<std::string, LibraryMetadataError> library_relative_path(std::string_view name) {
  auto pieces = split(name, ':');
  // Three pieces are group, artifact and version; a fourth is the classifier. Any other count is a
  // bad name, whereas a right count with unusable pieces is reported below as a bad path.
  if (pieces.size() != 3 && pieces.size() != 4) {
    return Err(LibraryMetadataError(LibraryMetadataError::InvalidLibraryName{std::string(name)}));
  }
  std::string group_path(pieces[0]);
  for (char& c : group_path) {
    if (c == '.') c = '/';
  }
  std::string_view artifact = pieces[1];
  std::string_view version = pieces[2];
  // Cuts the version at "@jar", so "1.0@jar" becomes "1.0". Other extensions stay in the version,
  // and the classifier is not trimmed.
  if (auto at = version.find("@jar"); at != std::string_view::npos) version = version.substr(0, at);
  std::string classifier;
  // An empty fourth piece counts as no classifier, so "g:a:1:" gives the same path as "g:a:1".
  if (pieces.size() == 4 && !pieces[3].empty()) classifier = fmt::format("-{}", pieces[3]);

  std::string relative = fmt::format("{}/{}/{}/{}-{}{}.jar", group_path, artifact, version,
                                     artifact, version, classifier);
  // The check comes after the path is built so that the error can show the path. It looks at the
  // separate pieces, since in the joined text a slash inside a piece looks like an ordinary
  // separator.
  bool safe = is_safe_segment(artifact) && is_safe_segment(version) &&
              (pieces.size() == 3 || pieces[3].empty() || is_safe_segment(pieces[3]));
  // The group is checked between its dots, each part being a directory of its own: "g..h" has an
  // empty middle part and is refused.
  for (auto segment : split(pieces[0], '.')) safe = safe && is_safe_segment(segment);
  if (!safe) {
    return Err(LibraryMetadataError(
        LibraryMetadataError::InvalidLibraryPath{std::string(name), std::move(relative)}));
  }
  return relative;
}

std::filesystem::path join_relative_path(const std::filesystem::path& base,
                                         std::string_view relative) {
  std::filesystem::path out = base;
  for (auto piece : split(relative, '/')) {
    // Appending an empty path would add a trailing slash, so empty pieces are skipped. Splitting
    // first also keeps a leading slash in `relative` from making it absolute, which would replace
    // `base` altogether.
    if (!piece.empty()) out /= std::filesystem::path(std::string(piece));
  }
  return out;
}

void append_relative_path(std::string& base, std::string_view relative) {
  size_t start = 0;
  // The bound includes `size()` because `end` is set there for the last piece, and `start` then
  // moves one past it to stop the loop. For "a//b" the pieces are [0,1), [2,2) and [3,4); the
  // middle one is empty and adds nothing.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (end > start) {
      // A slash goes in only between two parts: "" and "a" give "a", "/" and "a" give "/a".
      if (!base.empty() && base.back() != '/') base.push_back('/');
      base.append(relative.substr(start, end - start));
    }
    start = end + 1;
  }
}

Result<std::filesystem::path, LibraryMetadataError> library_file_path(
    std::string_view name, const std::filesystem::path& base) {
  auto relative = library_relative_path(name);
  if (!relative) return Err(std::move(relative.error()));
  return join_library_path(name, base, "libraries/" + *relative);
}

Result<Url, LibraryMetadataError> library_artifact_url(const Library& library) {
  if (!library.url) {
    return Err(LibraryMetadataError(LibraryMetadataError::MissingLibraryUrl{library.name}));
  }
  auto relative = library_relative_path(library.name);
  if (!relative) return Err(std::move(relative.error()));
  // This is URL resolution, not appending: a repository path "/repo/" is kept, while for "/repo"
  // the last segment is replaced by the relative path.
  auto joined = library.url->join(*relative);
  if (!joined) {
    return Err(
        LibraryMetadataError(LibraryMetadataError::Url{library.name, std::move(joined.error())}));
  }
  return std::move(*joined);
}

Result<std::string, LibraryMetadataError> library_natives_path(std::string_view name,
                                                               std::string_view classifier,
                                                               const Download& download) {
  auto relative = library_relative_path(name);
  if (!relative) return Err(std::move(relative.error()));
  std::string dir = "libraries/" + *relative;
  // Drops the jar's file name and keeps the version directory: "libraries/g/a/1/a-1.jar" becomes
  // "libraries/g/a/1". The "libraries/" prefix guarantees that a slash is found.
  dir.erase(dir.rfind('/'));

  std::string url_path = download.url.path();
  std::string file_name = url_path.substr(url_path.rfind('/') + 1);  // npos + 1 == 0
  // A URL without a file name (such as the empty download URL) names no jar.
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find('\\') != std::string::npos) {
    return Err(LibraryMetadataError(LibraryMetadataError::InvalidNativeUrl{std::string(name)}));
  }
  std::string result = fmt::format("{}/{}/{}", dir, classifier, file_name);
  if (!is_safe_segment(classifier)) {
    return Err(LibraryMetadataError(
        LibraryMetadataError::InvalidLibraryPath{std::string(name), std::move(result)}));
  }
  return result;
}

std::string natives_key_for_platform(std::string_view os_name, std::string_view arch) {
  if (arch == "arm64") return fmt::format("{}-arm64", os_name);
  if (arch == "arm32") return fmt::format("{}-arm32", os_name);
  return std::string(os_name);
}

Result<std::optional<NativeJar>, LibraryMetadataError> library_native_jar(
    const Library& library, const GamePlatform& platform, const std::filesystem::path& base) {
  using Out = std::optional<NativeJar>;
  // Three lookups follow one another: platform to natives key, key to classifier, classifier to
  // download. A gap in any of them means no native jar and is not an error; only a bad name, URL
  // or path is.
  if (!library.natives || !library.downloads || !library.downloads->classifiers) return Out();
  auto entry = library.natives->find(natives_key_for_platform(platform.os_name, platform.arch));
  if (entry == library.natives->end()) return Out();
  const auto& classifiers = *library.downloads->classifiers;
  auto download = classifiers.find(entry->second);
  if (download == classifiers.end()) return Out();
  auto relative = library_natives_path(library.name, entry->second, download->second);
  if (!relative) return Err(std::move(relative.error()));
  auto path = join_library_path(library.name, base, *relative);
  if (!path) return Err(std::move(path.error()));
  // The pointer leads into `library`'s classifiers map, so the library must outlive the result.
  return Out(NativeJar{&download->second, std::move(*path)});
}

FileCheckTask download_task_from_download(const Download& download,
                                          const std::filesystem::path& target) {
  FileCheckTask task;
  task.size = download.size;
  task.url = download.url;
  task.path = target;
  // An empty checksum leaves the task's `sha1` unset.
  if (!download.sha1.empty()) task.sha1 = download.sha1;
  return task;
}

Result<std::vector<FileCheckTask>, LibraryMetadataError> library_download_tasks(
    const Library& library, const std::filesystem::path& base,
    const std::optional<GamePlatform>& platform) {
  std::vector<FileCheckTask> tasks;
  // Without `downloads` the jar must come from the repository, so a missing `url` is an error.
  // With `downloads` but no artifact there is no jar task, and the name is not checked for one.
  if (!library.downloads) {
    auto url = library_artifact_url(library);
    if (!url) return Err(std::move(url.error()));
    auto path = library_file_path(library.name, base);
    if (!path) return Err(std::move(path.error()));
    FileCheckTask task;
    task.size = library.size;
    task.url = std::move(*url);
    task.path = std::move(*path);
    // Size and checksum are copied as optionals, so values the library lacks stay unset in the
    // task.
    task.sha1 = library.sha1;
    tasks.push_back(std::move(task));
  } else if (library.downloads->artifact) {
    auto path = library_file_path(library.name, base);
    if (!path) return Err(std::move(path.error()));
    tasks.push_back(download_task_from_download(*library.downloads->artifact, *path));
  }

  if (!library.natives || !library.downloads || !library.downloads->classifiers ||
      library.downloads->classifiers->empty()) {
    return tasks;
  }
  const auto& classifiers = *library.downloads->classifiers;
  auto add_native = [&](const std::string& classifier) -> Result<void, LibraryMetadataError> {
    auto found = classifiers.find(classifier);
    // A natives entry whose classifier has no download is skipped without an error, as in
    // `library_native_jar`.
    if (found == classifiers.end()) return {};
    auto relative = library_natives_path(library.name, classifier, found->second);
    if (!relative) return Err(std::move(relative.error()));
    auto path = join_library_path(library.name, base, *relative);
    if (!path) return Err(std::move(path.error()));
    tasks.push_back(download_task_from_download(found->second, *path));
    return {};
  };
  if (platform) {
    auto jar = library_native_jar(library, *platform, base);
    if (!jar) return Err(std::move(jar.error()));
    if (*jar) tasks.push_back(download_task_from_download(*(*jar)->download, (*jar)->path));
  } else {
    // The map is unordered, so the native tasks come in no fixed order.
    for (const auto& [key, classifier] : *library.natives) {
      if (auto added = add_native(classifier); !added) return Err(std::move(added.error()));
    }
  }
  return tasks;
}

}  // namespace korvel
