/*
 * Runs an install request as a chain of coroutines in which a failing step returns its error and
 * the later steps don't start. An instance without a source is handled from its own stored
 * metadata; any other is first resolved to a directory name and a source, and then to the entry
 * its backend publishes. Both routes sign in first, then obtain the metadata, install files and
 * look for Java side by side, and write the metadata. What they return is an updated or unchanged
 * local entry together with the Java runtime, while progress and account changes travel separately
 * over the request's channels.
 */
#include "backend/install/install_job.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <unordered_set>
#include <utility>

#include "backend/catalog_landing.hpp"
#include "backend/install/install_files.hpp"
#include "backend/notices.hpp"
#include "backend/operations.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/sync_routines.hpp"
#include "utils/file_check.hpp"
#include "utils/instance_id.hpp"
#include "utils/json_file.hpp"
#include "utils/logging.hpp"
#include "utils/own_strand.hpp"
#include "utils/paths.hpp"
#include "utils/read_file.hpp"
#include "utils/text.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = kInstallLogTarget;
constexpr std::string_view kNotInstalled = "attempting to run an instance that is not installed";
constexpr std::string_view kLocalOnly = "local-only instance cannot be updated from a backend";

using JobResult = Result<InstallOutcome, GeneralError>;

// Where a backend-path run goes: the local entry when there is one, the
// directory name and the catalog source.
struct Target {
  // Points into the loop snapshot that the request holds, so it is valid as long as the request
  // is. Null means the instance is known only from a catalog.
  const LocalInstance* local = nullptr;
  // The name of the local directory, which can differ from the id that the manifest uses; lookups
  // in the manifest go by the source.
  std::string id;
  RemoteSource source;
};

// Compares handles, not directory names, and returns a pointer into the snapshot or null when no
// entry has the key.
const LocalInstance* local_entry(const InstallRequest& request) {
  for (const auto& entry : request.loop->local_instances) {
    if (entry.handle.text() == request.instance_key) return &entry;
  }
  return nullptr;
}

// A local entry, else the first catalog entry whose key is the request's.
Result<Target, GeneralError> resolve_target(const InstallRequest& request,
                                            const LocalInstance* local) {
  // The source is dereferenced without a test: install_instance has already sent entries without
  // one to local_path.
  if (local) return Target{local, local->id, *local->source};
  for (const auto& [url_text, catalog] : request.loop->catalogs) {
    // Only manifests already present in the snapshot are searched. The wait for a running fetch in
    // published_entry therefore serves targets that came from a local entry.
    if (!catalog.manifest) continue;
    for (const auto& entry : catalog.manifest->instances) {
      if (remote_instance_handle(url_text, entry.id) != request.instance_key) continue;
      // The id comes from the backend and is about to become the base of a directory name, so it
      // is validated before a path is built from it.
      if (auto valid = validate_instance_id(entry.id); !valid) {
        return Err(general_error_msg("invalid instance id '{}' in catalog {}: {}", entry.id,
                                     redact_url_passwords(url_text), valid.error().display()));
      }
      auto url = Url::parse(url_text);
      if (!url) return Err(general_error_from(url.error()));
      // A chosen id replaces only the directory name; the source keeps the manifest's id, by which
      // later runs find the published entry.
      if (request.options.chosen_id)
        return Target{nullptr, *request.options.chosen_id, RemoteSource{*url, entry.id}};
      // A new instance must not share a directory with another, so reserved ids count as taken
      // just like those of the local entries. If "pack" is in the set, the instance gets a
      // different name derived from it.
      std::unordered_set<std::string> taken(request.loop->reserved_ids.begin(),
                                            request.loop->reserved_ids.end());
      for (const auto& i : request.loop->local_instances) taken.insert(i.id);
      return Target{nullptr, unique_name(entry.id, taken), RemoteSource{*url, entry.id}};
    }
  }
  return Err(general_error_msg("instance {} was not found in local storage or fetched catalogs",
                               redact_url_passwords(request.instance_key)));
}

// Finds the entry by the source's manifest URL and its id there. Three failures stay distinct for
// the user: the catalog is unknown, its manifest isn't available, or the manifest no longer lists
// the instance.
Task<Result<InstanceManifestEntry, GeneralError>> published_entry(const InstallRequest& request,
                                                                  const RemoteSource& source) {
  auto catalog = request.loop->catalogs.find(source.manifest_url.as_str());
  if (catalog == request.loop->catalogs.end())
    co_return Err(general_error_msg("backend has not been fetched"));
  auto manifest = catalog->second.manifest;
  // Taken while the catalog's fetch ran (it may even have ended, its
  // result not yet applied by the loop): what that fetch brings decides.
  if (!manifest && catalog->second.landing) manifest = co_await catalog->second.landing->wait();
  if (!manifest) co_return Err(general_error_msg("backend catalog is not available"));
  for (const auto& entry : manifest->instances) {
    if (entry.id == source.id_in_manifest) co_return entry;
  }
  co_return Err(general_error_msg("instance is no longer published by its backend"));
}

void log_start(const InstallRequest& request, std::string_view id) {
  log_info(kLogTarget, "Starting {} for instance '{}' (handle {})",
           install_mode_text(request.options.launch, request.options.force), id,
           redact_url_passwords(request.instance_key));
}

struct FetchedMetadata {
  InstanceMetadata metadata;
  // The stored `meta.json` is the published one.
  bool matched = false;
};

// The published metadata: the stored `meta.json` when its SHA-1 is the
// manifest entry's, else downloaded (and not yet stored).
Task<Result<FetchedMetadata, GeneralError>> published_metadata(const InstallRequest& request,
                                                               const InstanceManifestEntry& entry,
                                                               const fs::path& dir) {
  TaskHandle task =
      request.tasks.start_task(TaskKind::DownloadingMetadata, false,
                               pick_text("Загрузка метаданных", "Downloading metadata"));
  task.set_total(1);
  // No expected size is passed, so the hash alone decides whether the stored document is current.
  FileCheckTask check{std::nullopt, entry.url, instance_meta_path(dir), entry.sha1};
  auto matches = co_await verify_file_size_sha1(std::move(check));
  if (!matches) {
    DownloadCheckError reading(std::move(matches.error()));
    co_return Err(general_error_from(InstanceMetadataError(std::move(reading))));
  }
  FetchedMetadata out;
  out.matched = *matches;
  if (out.matched) {
    // The check above yields only a yes or no, so a matching document still has to be read and
    // parsed here.
    auto stored = co_await read_instance_metadata(dir);
    if (!stored) co_return Err(general_error_from(stored.error()));
    out.metadata = std::move(*stored);
  } else {
    // The document names every file, URL and hash that follows: the
    // manifest's SHA-1 pins it before anything of it is used.
    auto body = co_await detail::fetch_body(request.services->client, entry.url);
    if (!body) {
      FetchJsonParsedError fetching(std::move(body.error()));
      co_return Err(general_error_from(InstanceMetadataError(std::move(fetching))));
    }
    if (!entry.sha1.empty()) {
      // Hexadecimal digits in capitals name the same hash.
      std::string actual = sha1_hex_of(*body);
      if (!ascii_iequals(actual, entry.sha1)) {
        co_return Err(general_error_from(InstanceMetadataError(InstanceMetadataError::Sha1Mismatch{
            entry.url.redacted(), entry.sha1, std::move(actual)})));
      }
    }
    auto parsed = json_read<InstanceMetadata>(*body);
    if (!parsed) {
      FetchJsonParsedError reading(std::move(parsed.error()));
      co_return Err(general_error_from(InstanceMetadataError(std::move(reading))));
    }
    out.metadata = std::move(*parsed);
  }
  task.add_progress(1);
  task.finish();
  co_return out;
}

// The concurrent phase of either path, then `JavaResolved`; `previous` is the
// metadata of the last completed install (none when there is none).
Task<Result<LaunchPreparation, GeneralError>> install_files_and_java(
    const InstallRequest& request, std::string_view id, const InstanceMetadata& metadata,
    const InstanceMetadata* previous) {
  InstallFilesRequest files_request;
  files_request.root = request.loop->data_dir;
  files_request.instance_path = join_rel("instances", id);
  // Without a previous install these fields keep their defaults, so the file step gets no earlier
  // mod entries or content rules to compare with.
  if (previous) {
    files_request.previous_mod_entries = previous->mod_entries;
    files_request.previous_content_rules = previous->content_rules;
  }
  files_request.optional_set_states =
      resolve_optional_set_states(metadata.mod_sync.optional_sets, request.optional_mod_sets);
  files_request.launch = request.options.launch;
  files_request.force = request.options.force;
  files_request.library_base = request.services->endpoints.library_base;

  // Creating the two tasks doesn't start them, since asio coroutines begin only when awaited. Both
  // therefore start together inside install_files_with_java.
  auto files = install_instance_files(request.services->client, metadata, files_request,
                                      request.tasks, request.services->ui_events);
  auto java = ensure_java_step(request.services->client, metadata, request.loop->data_dir,
                               request.tasks, request.java_path, request.services->java);
  auto java_found = co_await install_files_with_java(std::move(files), std::move(java));
  if (!java_found) co_return java_found;
  // Reached only when both branches have succeeded, so a runtime found beside a failed file
  // installation is not announced.
  send_java_resolved_event(request.instance_key, java_found->path, request.services->job_events);
  co_return java_found;
}

// Stores the metadata as the instance's `meta.json` (left as it is when it
// holds the same record already).
Task<Result<void, GeneralError>> store_metadata(const fs::path& dir,
                                                const InstanceMetadata& metadata) {
  auto written = co_await write_instance_metadata(dir, metadata);
  if (!written) co_return Err(general_error_from(written.error()));
  co_return Result<void, GeneralError>{};
}

Task<JobResult> backend_path(const InstallRequest& request, Target target) {
  // The published entry is looked up before the directory is made, so an instance its backend has
  // withdrawn leaves no new empty directory behind.
  auto entry = co_await published_entry(request, target.source);
  if (!entry) co_return Err(std::move(entry.error()));
  log_start(request, target.id);

  const fs::path dir = instance_dir(request.loop->data_dir, target.id);
  // The file system call runs through run_blocking, away from the coroutine's own thread.
  // Capturing dir by reference works because this frame stays suspended, and dir alive, until the
  // call is done.
  auto made = co_await run_blocking([&dir] { return ensure_dir(dir); });
  if (!made) co_return Err(std::move(made.error()));

  // Signing in precedes the metadata and file work, so a failed sign-in ends the run before
  // anything is downloaded.
  auto signed_in = co_await signing_in_stage(request);
  if (!signed_in) co_return Err(std::move(signed_in.error()));

  auto fetched = co_await published_metadata(request, *entry, dir);
  if (!fetched) co_return Err(std::move(fetched.error()));
  const InstanceMetadata& metadata = fetched->metadata;
  // Not stored yet: this is what the last completed install left (the same
  // document when the stored one matched).
  std::optional<InstanceMetadata> previous;
  if (!fetched->matched) {
    // A stored document that is absent or unreadable is no error here: previous stays empty and
    // the run goes on as if nothing had been installed.
    if (auto stored = co_await read_instance_metadata(dir)) previous = std::move(*stored);
  }
  // Points into fetched or previous, both locals of this coroutine, so it remains valid across the
  // long await below. It is null only when the published document differs from the stored one and
  // that one couldn't be read.
  const InstanceMetadata* before = fetched->matched ? &metadata : (previous ? &*previous : nullptr);

  auto java = co_await install_files_and_java(request, target.id, metadata, before);
  if (!java) co_return Err(std::move(java.error()));
  auto stored = co_await store_metadata(dir, metadata);
  if (!stored) co_return Err(std::move(stored.error()));

  LocalInstance updated;
  // Without a local entry the record starts from defaults and takes the request's key and the
  // resolved directory name. With one it starts as a copy, so fields not assigned below keep their
  // values.
  if (!target.local) {
    if (request.options.launch) co_return Err(general_error_msg(std::string(kNotInstalled)));
    updated.handle = InstanceHandle(request.instance_key);
    updated.id = target.id;
  } else {
    if (request.options.launch && target.local->state == LocalInstanceState::PendingRemote) {
      co_return Err(general_error_msg(std::string(kNotInstalled)));
    }
    updated = *target.local;
  }
  updated.source = std::move(target.source);
  // Records the hash that the manifest gave for this run, next to a state that is set only now
  // that files and metadata are on disk. A sync thus turns a PendingRemote entry into an installed
  // one.
  updated.last_synced_sha1 = entry->sha1;
  updated.state = LocalInstanceState::Installed;
  co_return InstallOutcome{std::move(updated), std::move(*java)};
}

Task<JobResult> local_path(const InstallRequest& request, const LocalInstance& local) {
  // Without a backend there is nothing to sync against, so only a launch is accepted. Both
  // refusals come before the sign-in and before any file is touched.
  if (!request.options.launch) co_return Err(general_error_msg(std::string(kLocalOnly)));
  if (local.state == LocalInstanceState::PendingRemote) {
    co_return Err(general_error_msg(std::string(kNotInstalled)));
  }
  log_start(request, local.id);
  const fs::path dir = instance_dir(request.loop->data_dir, local.id);

  auto signed_in = co_await signing_in_stage(request);
  if (!signed_in) co_return Err(std::move(signed_in.error()));

  auto read = co_await read_instance_metadata(dir);
  if (!read) co_return Err(with_context(read.error(), "failed to read local instance metadata"));
  const InstanceMetadata& metadata = *read;

  // The same metadata serves as the wanted and the previous state, so the file step sees no
  // difference between the two records.
  auto java = co_await install_files_and_java(request, local.id, metadata, &metadata);
  if (!java) co_return Err(std::move(java.error()));
  auto stored = co_await store_metadata(dir, metadata);
  if (!stored) co_return Err(std::move(stored.error()));
  // The entry goes back unchanged, as no backend supplied a new source or hash to record.
  co_return InstallOutcome{local, std::move(*java)};
}

}  // namespace

// Launch takes precedence: with both flags set the text is "launch", and force shows only in a
// sync.
std::string_view install_mode_text(bool launch, bool force) {
  if (launch) return "launch";
  return force ? "force sync" : "sync";
}

Task<Result<void, GeneralError>> signing_in_stage(const InstallRequest& request) {
  if (!request.options.sign_in) co_return Result<void, GeneralError>{};
  TaskHandle task = request.tasks.start_task(TaskKind::SigningIn, false,
                                             pick_text("Вход в аккаунт", "Signing in"));
  auto sink = std::make_shared<LaunchAuthCallbacks>(request.instance_key, request.tasks.op(),
                                                    request.services->ui_events,
                                                    request.services->job_events);
  // The request is borrowed as const, so the sign-in data is copied first and the copy is then
  // moved into the call.
  SignInRequest sign_in = *request.options.sign_in;
  auto result =
      co_await sign_in_for_launch(std::move(sign_in), request.services->client, std::move(sink),
                                  request.services->ui_events, request.services->auth);
  if (!result) co_return Err(general_error_from(result.error()));
  // The changed account is sent at once instead of with the outcome, so a later failure in the
  // metadata or file steps doesn't lose it.
  if (result->update) {
    job_event::AccountRefreshed refreshed{SignedInAccount{result->provider, *result->update}};
    request.services->job_events.send(std::move(refreshed));  // a closed loop drops it
  }
  task.finish();
  co_return Result<void, GeneralError>{};
}

Task<Result<LaunchPreparation, GeneralError>> install_files_with_java(
    Task<Result<void, GeneralError>> files, Task<Result<LaunchPreparation, GeneralError>> java) {
  using asio::experimental::awaitable_operators::operator&&;
  // Both branches resume on one strand, so they never run at the same
  // instant, whatever the number of worker threads.
  auto both = [](Task<Result<void, GeneralError>> f,
                 Task<Result<LaunchPreparation, GeneralError>> j)
      -> Task<std::tuple<Result<void, GeneralError>, Result<LaunchPreparation, GeneralError>>> {
    // The operator cancels the other branch only when one throws. An Err is an ordinary return
    // value to it, so if the files fail after one second and Java needs three, the await still
    // lasts three. The tasks are parameters and not captures, so the coroutine's frame owns them.
    co_return co_await (std::move(f) && std::move(j));
  };
  auto [files_done, java_done] = co_await on_own_strand(both(std::move(files), std::move(java)));
  if (!files_done) co_return Err(std::move(files_done.error()));
  co_return std::move(java_done);
}

// Taking the request by value keeps it in this coroutine's frame. The references handed to the
// helpers, and the local pointer into its snapshot, depend on that across every suspension.
Task<Result<InstallOutcome, GeneralError>> install_instance(InstallRequest request) {
  const LocalInstance* local = local_entry(request);
  if (local && !local->source) co_return co_await local_path(request, *local);
  auto target = resolve_target(request, local);
  if (!target) co_return Err(std::move(target.error()));
  co_return co_await backend_path(request, std::move(*target));
}

}  // namespace korvel
