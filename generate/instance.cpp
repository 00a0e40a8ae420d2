/*
 * Builds the metadata of one instance from a request, together with the copy and download tasks
 * that go with it. generate_instance looks the requested version up in the vanilla manifest, loads
 * its JSON, adds the loader's version behind it and applies library overrides to both. When
 * publishing, it then plans the downloads, fills in the content rules and rewrites URLs, in that
 * order, because planning needs the URLs as they were before the rewrite. Mods and the authlib
 * injector follow, and the metadata is put together last from what was collected. The first error
 * ends the run.
 */
#include "generate/instance.hpp"

#include <cerrno>
#include <system_error>

#include "generate/forge_libraries.hpp"
#include "generate/loader/fabric.hpp"
#include "generate/loader/forge.hpp"
#include "generate/mods.hpp"
#include "instance/asset_sync.hpp"
#include "instance/assets.hpp"
#include "instance/authlib.hpp"
#include "instance/library_paths.hpp"
#include "instance/local_version_metadata.hpp"
#include "instance/manifest.hpp"
#include "instance/overrides.hpp"
#include "instance/rebase_downloads.hpp"
#include "utils/debug_format.hpp"
#include "utils/file_check.hpp"
#include "utils/json_file.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "generate::instance";

// Gives a bad id the shape of a JSON read error with EINVAL, so that callers of version_file
// handle one error type.
VersionMetadataError invalid_version_id(const std::string& id) {
  IoError invalid(std::error_code(EINVAL, std::generic_category()),
                  "invalid version id " + debug_quote(id));
  return VersionMetadataError(JsonReadError(std::move(invalid)));
}

// "<base>/versions/<id>/<id>.json" or ".jar", for an id that is one segment.
Result<fs::path, VersionMetadataError> version_file(const fs::path& base, const std::string& id,
                                                    bool jar) {
  // The id comes from downloaded data and goes into the path twice: "1.20.1" gives
  // "versions/1.20.1/1.20.1.json". An id with a separator or ".." could otherwise lead out of
  // "versions".
  if (!is_safe_segment(id)) return Err(invalid_version_id(id));
  auto path =
      safe_join(base, jar ? version_jar_path("versions", id) : version_json_path("versions", id));
  if (!path) return Err(invalid_version_id(id));
  return std::move(*path);
}

// The entry's version JSON: the local copy when its SHA-1 matches, else
// fetched and its bytes stored in place.
Task<Result<VersionMetadata, VersionMetadataError>> vanilla_version(
    const HttpClient& client, const VanillaManifestEntry& entry, const fs::path& game_dir) {
  // Done first, so a bad id is refused before anything is read or fetched.
  auto target = version_file(game_dir, entry.id, false);
  if (!target) co_return Err(std::move(target.error()));
  // Named first: this compiler destroys an aggregate temporary in a
  // co_await argument twice.
  FileCheckTask check{std::nullopt, entry.url, *target, entry.sha1};
  auto current = co_await verify_file_size_sha1(std::move(check));
  if (!current) co_return Err(VersionMetadataError(DownloadCheckError(std::move(current.error()))));
  // A matching local copy is read from disk and the version JSON is not requested again.
  if (*current) co_return co_await read_local_version_metadata(game_dir, entry.id);

  auto body = co_await detail::fetch_body(client, entry.url);
  if (!body) co_return Err(VersionMetadataError(std::move(body.error())));
  // Parsing comes before writing, so a body that isn't valid version JSON doesn't replace the
  // local file.
  auto parsed = parse_version_metadata_json(*body);
  if (!parsed) co_return Err(VersionMetadataError(FetchJsonError(std::move(parsed.error()))));
  // The raw body is stored, not the parsed form written out again: other bytes would have another
  // SHA-1, and the check above would fail on the next run.
  auto written = co_await write_atomic(std::move(*target), std::move(*body));
  if (!written) co_return Err(VersionMetadataError(JsonWriteError(std::move(written.error()))));
  co_return std::move(*parsed);
}

// Every file one version needs, in the order objects, client, libraries.
Task<Result<std::vector<FileCheckTask>, VersionMetadataError>> version_file_tasks(
    const VersionMetadata& version, const HttpClient& client, const Url& asset_base,
    const fs::path& data_dir, const std::optional<GamePlatform>& platform) {
  std::vector<FileCheckTask> tasks;
  // The asset index and the client jar are both optional, and a version without them contributes
  // only its libraries.
  if (version.asset_index) {
    SyncContext context;
    context.root = data_dir;
    context.force = true;  // objects carry their hashes
    // plan_asset_tasks takes a list, so this version is wrapped in one. It is a named local so
    // that it lives until the await is over.
    const std::vector<VersionMetadata> one(1, version);
    auto objects = co_await plan_asset_tasks(one, asset_base, client, context);
    if (!objects) co_return Err(VersionMetadataError(std::move(objects.error())));
    tasks = std::move(*objects);
  }
  if (version.downloads && version.downloads->client) {
    auto jar = version_file(data_dir, version.id, true);
    if (!jar) co_return Err(std::move(jar.error()));
    tasks.push_back(download_task_from_download(*version.downloads->client, *jar));
  }
  for (const auto& library : version.libraries) {
    auto library_tasks = library_download_tasks(library, data_dir, platform);
    if (!library_tasks) {
      // The version id is added because the caller goes through several versions and the library
      // error alone wouldn't tell which one failed.
      co_return Err(VersionMetadataError(
          VersionMetadataError::LibraryInVersion{version.id, std::move(library_tasks.error())}));
    }
    tasks.insert(tasks.end(), std::make_move_iterator(library_tasks->begin()),
                 std::make_move_iterator(library_tasks->end()));
  }
  co_return tasks;
}

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// Parameters are taken by value so that the coroutine frame owns them across every await.
Task<Result<GeneratedInstance, GenerateError>> generate_instance(
    GenerateSpec spec, std::optional<std::vector<ModEntry>> mod_entries, GenerateLocation location,
    fs::path game_dir, std::optional<GamePlatform> natives_platform,
    ForgeInstallerHost forge_host) {
  // Both references point into `spec`, so the fields they name must not be moved out of it before
  // the end.
  const HttpClient& client = spec.http_client;
  const GenerateEndpoints& endpoints = spec.endpoints;
  if (spec.publish) {
    // Checked before the first request, so a bad publishing base fails without any network or
    // installer work.
    if (auto base = check_publish_base_url(spec.publish->base_url); !base) {
      co_return Err(GenerateError(std::move(base.error())));
    }
  }
  GeneratedInstance result;

  log_info(kTarget, "Fetching version manifest");
  auto manifest = co_await fetch_vanilla_manifest(client, endpoints.version_manifest);
  if (!manifest) co_return Err(GenerateError(std::move(manifest.error())));
  // Points into `manifest`, which must stay alive and unchanged for as long as the entry is used.
  const VanillaManifestEntry* entry = nullptr;
  for (const auto& candidate : manifest->versions) {
    if (candidate.id == spec.minecraft_version) {
      entry = &candidate;
      break;
    }
  }
  if (!entry) co_return Err(GenerateError(GenerateError::VanillaVersionNotFound{}));

  auto vanilla = co_await vanilla_version(client, *entry, game_dir);
  if (!vanilla) co_return Err(GenerateError(std::move(vanilla.error())));
  std::vector<VersionMetadata> versions;
  // The vanilla version has to be first, since the Forge step below takes its base from
  // versions.front(). A loader version is added behind it.
  versions.push_back(std::move(*vanilla));

  std::vector<Library> extra_forge_libs;
  switch (spec.loader) {
    case LoaderKind::Vanilla:
      if (spec.loader_version) log_warn(kTarget, "Ignoring loader version for vanilla version");
      break;
    case LoaderKind::Fabric: {
      auto profile = co_await fabric_loader_step(client, endpoints.fabric_meta,
                                                 spec.minecraft_version, spec.loader_version);
      if (!profile) co_return Err(GenerateError(std::move(profile.error())));
      versions.push_back(std::move(*profile));
      break;
    }
    case LoaderKind::Forge:
    case LoaderKind::NeoForge: {
      const ForgeLoaderKind kind =
          spec.loader == LoaderKind::Forge ? ForgeLoaderKind::Forge : ForgeLoaderKind::Neoforge;
      auto step =
          co_await forge_loader_step(client, endpoints, kind, versions.front(), spec.loader_version,
                                     game_dir, location.data_dir, std::move(forge_host));
      if (!step) co_return Err(GenerateError(std::move(step.error())));
      versions.push_back(std::move(step->version));
      append(result.copy_tasks, std::move(step->copy_tasks));
      if (spec.publish) {
        // The name set is taken after the loader's version was added, so it covers the libraries
        // of both versions. Without publishing, the extra library list stays empty.
        auto libs =
            co_await extra_forge_libraries(step->libraries_dir, std::move(step->extra_files),
                                           library_name_set(versions), spec.publish->base_url);
        if (!libs) co_return Err(GenerateError(std::move(libs.error())));
        extra_forge_libs = std::move(*libs);
      }
      break;
    }
  }

  // This must come before the download planning and the URL rewrite below, which both work from
  // the libraries as they stand after it.
  for (auto& version : versions) {
    version.libraries = apply_library_overrides(version.libraries, version.id);
    move_library_server_downloads(version.libraries, endpoints.library_base);
  }

  // Stays empty unless the request publishes and also names a source root.
  std::vector<ContentRule> content_rules;
  Url resources_url_base = endpoints.asset_base;
  if (spec.publish) {
    const PublishOptions& publish = *spec.publish;
    if (publish.replace_download_urls) {
      // The tasks take their URLs from the versions as they are now. Moving this loop below the
      // rewrite would make them point at the publishing address.
      for (const auto& version : versions) {
        auto tasks = co_await version_file_tasks(version, client, endpoints.asset_base,
                                                 location.data_dir, natives_platform);
        if (!tasks) co_return Err(GenerateError(std::move(tasks.error())));
        append(result.download_tasks, std::move(*tasks));
        if (version.asset_index) {
          // An index id that gives no path is skipped without an error.
          if (auto index = asset_index_file_path(location.data_dir, version.asset_index->id)) {
            result.extra_files.push_back(std::move(*index));
          }
        }
      }
    }
    if (spec.source_root) {
      // Appends to the copy tasks the Forge step may already have added, so both end up in one
      // list.
      auto rules = co_await build_content_rules(std::move(spec.content_rules), *spec.source_root,
                                                publish.base_url, location, result.copy_tasks);
      if (!rules) co_return Err(std::move(rules.error()));
      content_rules = std::move(*rules);
    } else {
      log_warn(kTarget, "Ignoring content rules, source_root is not set");
    }
    if (publish.replace_download_urls) {
      for (auto& version : versions) {
        log_info(kTarget, "Replacing download URLs in {} metadata", version.id);
        // The version is moved out and put back after the rewrite. On failure its slot is left
        // moved-from, which does no harm because the function returns at once.
        auto rebased = co_await rebase_version_downloads(std::move(version), client,
                                                         publish.base_url, location.data_dir);
        if (!rebased) co_return Err(GenerateError(std::move(rebased.error())));
        version = std::move(*rebased);
      }
      resources_url_base = url_resolve_expect(publish.base_url, "assets/objects/");
    }
  }

  // Reads `spec`, so the moves out of its other fields have to stay below this call. It may add
  // copy tasks too.
  auto mods = co_await choose_mod_list(std::move(mod_entries), spec, location, result.copy_tasks);
  if (!mods) co_return Err(std::move(mods.error()));
  // The policy is checked against the final mod list, and before spec.mod_sync is moved into the
  // metadata.
  if (auto policy = check_mod_sync_policy(spec.mod_sync, *mods); !policy) {
    co_return Err(std::move(policy.error()));
  }

  Library authlib = default_authlib_injector();
  if (authlib.downloads && authlib.downloads->artifact) {
    // Set before the tasks are made, so that the download and the published metadata name the same
    // address. Hash and size change only when the endpoints bring their own; otherwise the
    // defaults stay.
    authlib.downloads->artifact->url = endpoints.authlib_injector_jar;
    if (const auto& check = endpoints.authlib_injector_check) {
      authlib.downloads->artifact->sha1 = check->sha1;
      authlib.downloads->artifact->size = check->size;
    }
  }
  auto authlib_tasks = library_download_tasks(authlib, location.data_dir, natives_platform);
  if (!authlib_tasks) co_return Err(GenerateError(std::move(authlib_tasks.error())));
  // Added whether or not the instance is published, unlike the version files above.
  append(result.download_tasks, std::move(*authlib_tasks));

  InstanceMetadata& metadata = result.metadata;
  metadata.id = std::move(spec.id);
  metadata.display_name = std::move(spec.display_name);
  metadata.auth_backend = std::move(spec.auth_backend);
  metadata.content_rules = std::move(content_rules);
  metadata.mod_entries = std::move(*mods);
  metadata.mod_sync = std::move(spec.mod_sync);
  metadata.resource_sync = spec.resource_sync;
  metadata.resources_url_base = std::move(resources_url_base);
  metadata.extra_forge_libs = std::move(extra_forge_libs);
  metadata.authlib_injector = std::move(authlib);
  metadata.java_runtimes = {};
  metadata.default_xmx = std::move(spec.default_xmx);
  metadata.versions = std::move(versions);
  // Records that the libraries already went through apply_library_overrides in this run.
  metadata.overrides_applied = true;
  co_return std::move(result);
}

}  // namespace korvel
