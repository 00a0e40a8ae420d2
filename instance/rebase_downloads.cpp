/*
 * Produces a copy of a version whose client jar, asset index, library artifact and classifier URLs
 * are resolved against a new base URL. rebase_version_downloads rewrites the version's own entries
 * first, then asks artifact_facts for each library's hash and size and builds a fresh download
 * entry from them. Finding those facts can fetch a jar into the game directory and hash it, so the
 * call may touch network and disk. The first error ends the whole operation and no partial version
 * is returned.
 */
#include "instance/rebase_downloads.hpp"

#include "instance/library_paths.hpp"
#include "utils/file_check.hpp"
#include "utils/json_file.hpp"
#include "utils/paths.hpp"

namespace korvel {

namespace {

namespace fs = std::filesystem;

// A join failure of the version's own files names the version in place of
// a library.
Result<Url, VersionMetadataError> join_for(const Url& base, const std::string& relative,
                                           const std::string& owner) {
  auto url = base.join(relative);
  if (!url) {
    return Err(VersionMetadataError(
        LibraryMetadataError(LibraryMetadataError::Url{owner, std::move(url.error())})));
  }
  return std::move(*url);
}

struct JarFacts {
  std::string sha1;
  uint64_t size = 0;
};

// An empty optional means the library has no main artifact, which is not an error. Facts come from
// the cheapest source available: the downloads entry, then the library's own sha1 and size, and
// finally the jar on disk.
Task<Result<std::optional<JarFacts>, VersionMetadataError>> artifact_facts(
    const Library& library, const HttpClient& client, const fs::path& game_dir) {
  using Out = Result<std::optional<JarFacts>, VersionMetadataError>;
  if (library.downloads) {
    // A library may list only classifiers; the caller still rebases those.
    if (!library.downloads->artifact) co_return Out(std::nullopt);
    const auto& artifact = *library.downloads->artifact;
    co_return Out(JarFacts{artifact.sha1, artifact.size});
  }
  if (!library.url) co_return Out(std::nullopt);
  // The path is worked out before the shortcut below, so a name that can't be turned into a path
  // fails even when both facts are declared.
  auto jar = library_file_path(library.name, game_dir);
  if (!jar) co_return Err(VersionMetadataError(std::move(jar.error())));
  if (library.sha1 && library.size) co_return Out(JarFacts{*library.sha1, *library.size});

  const fs::path& jar_path = *jar;
  // The error code keeps exists from throwing and separates a failed check from a missing file. It
  // and the lambda are locals of the coroutine, so they stay alive while the blocking call runs.
  std::error_code exists_error;
  auto check = [&jar_path, &exists_error] { return fs::exists(jar_path, exists_error); };
  bool exists = co_await run_blocking(check);
  if (exists_error) {
    co_return Err(
        VersionMetadataError(VersionMetadataError::HashFileIo{jar_path, IoError(exists_error)}));
  }
  // A jar already in place is used as it is; only a missing one is downloaded.
  if (!exists) {
    auto url = library_artifact_url(library);
    if (!url) co_return Err(VersionMetadataError(std::move(url.error())));
    auto fetched = co_await download_file(client, *url, jar_path);
    if (!fetched) {
      co_return Err(VersionMetadataError(
          VersionMetadataError::DownloadLibrary{url->redacted(), std::move(fetched.error())}));
    }
  }
  JarFacts facts;
  // A declared value wins over a measured one. A library with a size but no sha1 keeps that size
  // and has only its hash computed from the file.
  if (library.size) {
    facts.size = *library.size;
  } else {
    std::error_code size_error;
    facts.size = fs::file_size(jar_path, size_error);
    if (size_error) {
      co_return Err(
          VersionMetadataError(VersionMetadataError::HashFileIo{jar_path, IoError(size_error)}));
    }
  }
  if (library.sha1) {
    facts.sha1 = *library.sha1;
  } else {
    auto hashed = co_await sha1_file_hex(jar_path);
    if (!hashed) {
      co_return Err(VersionMetadataError(
          VersionMetadataError::HashFileIo{jar_path, std::move(hashed.error())}));
    }
    facts.sha1 = std::move(*hashed);
  }
  co_return Out(std::move(facts));
}

}  // namespace

// The parameters are taken by value so the coroutine owns them across its suspensions.
// artifact_facts borrows them by reference, which works because each call is awaited before this
// frame ends.
Task<Result<VersionMetadata, VersionMetadataError>> rebase_version_downloads(
    VersionMetadata version, HttpClient client, Url base_url, fs::path game_dir) {
  VersionMetadata out = version;
  // The copy keeps the other version fields; its libraries are rebuilt from the list in version,
  // which stays intact for the loop.
  out.libraries.clear();
  out.libraries.reserve(version.libraries.size());

  // Only the URL changes here; the jar's other download fields stay as they were.
  if (out.downloads && out.downloads->client) {
    auto url = join_for(base_url, version_jar_path("versions", out.id), out.id);
    if (!url) co_return Err(std::move(url.error()));
    out.downloads->client->url = std::move(*url);
  }
  if (out.asset_index) {
    auto url = join_for(base_url, asset_index_path("assets", out.asset_index->id), out.id);
    if (!url) co_return Err(std::move(url.error()));
    out.asset_index->url = std::move(*url);
  }

  for (const auto& library : version.libraries) {
    // Libraries are handled one at a time, which keeps their order.
    auto facts = co_await artifact_facts(library, client, game_dir);
    if (!facts) co_return Err(std::move(facts.error()));

    // The library's own url, sha1 and size are not carried over, since the downloads entry built
    // below takes their place.
    Library rebased{.name = library.name, .rules = library.rules, .natives = library.natives};
    LibraryDownloads downloads;
    if (*facts) {
      auto relative = library_relative_path(library.name);
      if (!relative) co_return Err(VersionMetadataError(std::move(relative.error())));
      auto url = join_for(base_url, "libraries/" + *relative, library.name);
      if (!url) co_return Err(std::move(url.error()));
      downloads.artifact = Download{std::move((*facts)->sha1), std::move(*url), (*facts)->size};
    }
    if (library.downloads && library.downloads->classifiers) {
      std::unordered_map<std::string, Download> classifiers;
      for (const auto& [classifier, download] : *library.downloads->classifiers) {
        // The natives path is joined as returned, without the "libraries/" prefix that the
        // artifact path needs above.
        auto relative = library_natives_path(library.name, classifier, download);
        if (!relative) co_return Err(VersionMetadataError(std::move(relative.error())));
        auto url = join_for(base_url, *relative, library.name);
        if (!url) co_return Err(std::move(url.error()));
        classifiers.emplace(classifier, Download{download.sha1, std::move(*url), download.size});
      }
      downloads.classifiers = std::move(classifiers);
    }
    // This is set even when there is neither artifact nor classifiers. artifact_facts would then
    // answer from the downloads entry if the result were rebased again.
    rebased.downloads = std::move(downloads);
    out.libraries.push_back(std::move(rebased));
  }
  co_return std::move(out);
}

}  // namespace korvel
