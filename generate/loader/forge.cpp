/*
 * Resolves a Forge or NeoForge version, runs its installer in a work directory and turns the
 * outcome into version metadata plus a list of jars to copy. forge_loader_step drives the
 * sequence: resolve the version, install, read the installed version's JSON, then collect the
 * library jars which that JSON does not name. Each stage needs the result of the one before it,
 * and the first error ends the step. No jar is copied here; the copy tasks are returned to the
 * caller.
 */
#include "generate/loader/forge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "generate/forge_libraries.hpp"
#include "generate/generator_helpers.hpp"
#include "generate/loader/loader_fetch.hpp"
#include "generate/loader/loader_metadata.hpp"
#include "instance/library_paths.hpp"
#include "instance/local_version_metadata.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "generate::loader::forge";

// Turns an HTTP error status into an error as well, so callers can treat a returned response as a
// success. The arguments are references and have to outlive the task; the caller here awaits it at
// once.
Task<Result<HttpResponse, HttpError>> get_ok(const HttpClient& client, const Url& url) {
  auto response = co_await client.get(url);
  if (!response) co_return Err(std::move(response.error()));
  co_return std::move(*response).error_for_status();
}

Task<Result<ForgePromotions, ForgePromotionsFetchError>> fetch_forge_promotions(
    const HttpClient& client, const Url& forge_files) {
  const Url url = url_join_expect(forge_files, "net/minecraftforge/forge/promotions_slim.json");
  auto response = co_await get_ok(client, url);
  if (!response) co_return Err(ForgePromotionsFetchError(std::move(response.error())));
  auto parsed = parse_forge_promotions(response->body);
  // A body that does not parse is reported as a decode error with the URL, in the same error type
  // as a failed request.
  if (!parsed)
    co_return Err(ForgePromotionsFetchError(http_decode_error(parsed.error(), url.as_str())));
  co_return std::move(*parsed);
}

// Logs the failure and builds the error for it. `version` is what was looked for and may be a
// label such as "recommended" or "neoforge:latest" when the caller requested nothing; the log then
// says "default".
LoaderMetadataError not_found(ForgeLoaderKind kind, const std::optional<std::string>& requested,
                              std::string version, const std::string& game_version) {
  log_error(kTarget, "{} version {} not found for minecraft {}", forge_loader_name(kind),
            requested ? *requested : std::string("default"), game_version);
  return LoaderMetadataError(
      ForgeVersionLookupError::ForgeVersionNotFound{std::move(version), game_version});
}

// The jars of the installer's libraries directory that the installed
// version's own libraries do not name, relative to that directory.
Result<std::vector<fs::path>, ForgeError> unnamed_library_jars(std::vector<fs::path> files,
                                                               const fs::path& libraries_dir,
                                                               const VersionMetadata& installed) {
  auto jars = forge_library_jar_paths(std::move(files), libraries_dir);
  if (!jars) return Err(std::move(jars.error()));
  // Holds the relative paths that the installed version's library names map to. A name that gives
  // no path is skipped, so it cannot exclude a jar.
  std::unordered_set<std::string> named;
  for (const auto& library : installed.libraries) {
    if (auto rel = library_relative_path(library.name)) named.insert(std::move(*rel));
  }
  std::vector<fs::path> out;
  for (auto& jar : *jars) {
    // The generic form has forward slashes on every platform, as the paths in `named` do. With
    // native separators no jar would match on Windows and each would be listed as extra.
    std::string rel = utf8_lossy(jar.generic_string());
    if (!named.contains(rel)) out.push_back(std::move(jar));
  }
  return out;
}

// Gives a quoted list for the log, such as ["a.jar", "b.jar"], or [] when there are no paths.
std::string path_list(const std::vector<fs::path>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ", ";
    out += debug_quote(utf8_lossy(paths[i].string()));
  }
  return out + "]";
}

}  // namespace

// Returns a version that the loader's Maven metadata lists. NeoForge needs that one document for
// both the choice and the check; Forge takes its default from the promotions and then checks it
// like a requested version.
Task<Result<std::string, LoaderMetadataError>> resolve_forge_loader_version(
    const HttpClient& client, const GenerateEndpoints& endpoints, ForgeLoaderKind kind,
    const std::string& game_version, const std::optional<std::string>& requested) {
  if (kind == ForgeLoaderKind::Neoforge) {
    auto metadata = co_await fetch_neoforge_maven_metadata(client, endpoints.neoforge_maven);
    if (!metadata) co_return Err(LoaderMetadataError(std::move(metadata.error())));
    const auto* versions = &metadata->versioning.versions.version;
    if (!requested) {
      log_info(kTarget, "Version not set, using latest");
      auto latest = latest_neoforge_version_for(*versions, game_version);
      if (!latest) co_return Err(not_found(kind, requested, "neoforge:latest", game_version));
      co_return std::move(*latest);
    }
    // A requested NeoForge version is looked up in the whole list; whether it belongs to
    // `game_version` is not checked at this point.
    if (!string_list_contains(*versions, *requested)) {
      co_return Err(not_found(kind, requested, *requested, game_version));
    }
    co_return *requested;
  }

  std::string version;
  if (requested) {
    version = *requested;
  } else {
    auto promotions = co_await fetch_forge_promotions(client, endpoints.forge_files);
    if (!promotions) co_return Err(LoaderMetadataError(std::move(promotions.error())));
    log_info(kTarget, "Version not set, using \"{}\"", "recommended");
    auto recommended = forge_recommended_version(promotions->promos, game_version);
    // A game version without a recommended build ends here as not found; there is no fallback to
    // the latest one.
    if (!recommended) co_return Err(not_found(kind, requested, "recommended", game_version));
    version = std::move(*recommended);
  }
  auto metadata = co_await fetch_forge_maven_metadata(client, endpoints.forge_files);
  if (!metadata) {
    co_return Err(LoaderMetadataError(ForgeMavenMetadataFetchError(std::move(metadata.error()))));
  }
  // A version typed in full ("1.20.1-47.2.0") is listed unchanged; the
  // installer and the work directory take the Forge part alone.
  const std::string game_prefix = game_version + "-";
  // With game 1.20.1, a request for "1.20.1-47.2.0" is found in the list and returned as "47.2.0".
  // A request for "47.2.0" is not in the list in that form and goes on to the check below, which
  // returns it unchanged.
  auto list = metadata->find(game_version);
  if (list != metadata->end() && string_list_contains(list->second, version)) {
    if (version.starts_with(game_prefix)) version.erase(0, game_prefix.size());
    co_return version;
  }
  if (forge_version_listed(*metadata, game_version, version)) co_return version;
  co_return Err(not_found(kind, requested, std::move(version), game_version));
}

// The installer writes to a work directory under `game_dir`, while the copy targets lie under
// `data_dir`. The result also keeps the source paths of the extra jars and the directory they came
// from.
Task<Result<ForgeStepResult, ForgeError>> forge_loader_step(
    HttpClient client, GenerateEndpoints endpoints, ForgeLoaderKind kind, VersionMetadata vanilla,
    std::optional<std::string> loader_version, fs::path game_dir, fs::path data_dir,
    ForgeInstallerHost host) {
  const std::string game_version = vanilla.id;
  log_info(kTarget, "Generating {} {}, minecraft version {}", forge_loader_name(kind),
           loader_version ? *loader_version : std::string("<auto>"), game_version);
  if (auto safe = check_version_segment(game_version); !safe) {
    co_return Err(ForgeError(std::move(safe.error())));
  }
  auto resolved =
      co_await resolve_forge_loader_version(client, endpoints, kind, game_version, loader_version);
  if (!resolved) co_return Err(ForgeError(std::move(resolved.error())));
  const std::string version = std::move(*resolved);
  // The version becomes part of a directory name below, so it is checked even when it came from
  // the published metadata.
  if (auto safe = check_version_segment(version); !safe) {
    co_return Err(ForgeError(std::move(safe.error())));
  }
  log_info(kTarget, "Using {} version {}", forge_loader_name(kind), version);

  // Forge 47.2.0 for 1.20.1 gets .forge/1.20.1-47.2.0, so different loaders and versions do not
  // share a work directory.
  const fs::path work_dir = game_dir / fmt::format(".{}", forge_loader_lower(kind)) /
                            join_with_dash(game_version, version);
  // Stays empty when the vanilla metadata names no Java version, and is passed on to the installer
  // that way.
  std::optional<uint64_t> java_major;
  if (vanilla.java_version) java_major = vanilla.java_version->major_version;
  // Returns the id of the installed version, under which its JSON is then read from the work
  // directory. `endpoints` and `host` are moved away here and must not be used afterwards.
  auto installed_id =
      co_await run_forge_installer(client, kind, game_version, version, java_major, work_dir,
                                   data_dir, std::move(endpoints), std::move(host));
  if (!installed_id) co_return Err(ForgeError(std::move(installed_id.error())));

  log_info(kTarget, "Reading forge version metadata");
  auto installed = co_await read_local_version_metadata(work_dir, *installed_id);
  if (!installed) co_return Err(ForgeError(std::move(installed.error())));

  ForgeStepResult result;
  result.libraries_dir = work_dir / libraries_dir_name();
  std::error_code ec;
  // An installer that leaves no libraries directory is not an error: the lists stay empty. The
  // error code overload keeps a failed check from throwing.
  if (fs::is_directory(result.libraries_dir, ec)) {
    auto files = co_await list_files_recursive(result.libraries_dir);
    if (!files) co_return Err(ForgeError(std::move(files.error())));
    auto extra = unnamed_library_jars(std::move(*files), result.libraries_dir, *installed);
    if (!extra) co_return Err(std::move(extra.error()));
    const fs::path target_libraries = data_dir / libraries_dir_name();
    for (auto& rel : *extra) {
      fs::path source = result.libraries_dir / rel;
      // The copy task takes a copy of `source` because the next line moves it; the two lines
      // cannot be swapped as they stand.
      result.copy_tasks.push_back(CopyTask{source, target_libraries / rel});
      result.extra_files.push_back(std::move(source));
    }
  }
  log_info(kTarget, "Found {} extra {} libs", result.extra_files.size(), forge_loader_name(kind));
  log_debug(kTarget, "Extra {} libs: {}", forge_loader_name(kind), path_list(result.extra_files));

  // Moved last, since the search for extra jars above still reads the libraries of `installed`.
  result.version = std::move(*installed);
  log_info(kTarget, "{} {} for {} generated", forge_loader_name(kind), version, game_version);
  co_return std::move(result);
}

}  // namespace korvel
