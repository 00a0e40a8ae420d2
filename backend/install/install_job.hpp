#pragma once
// The install job: brings one instance up to date from its backend (or, for
// a launch of a locally created instance, from its own `meta.json`), runs
// the Java step beside the file installation, and stores the metadata last,
// so a run that fails or is cancelled leaves the previous `meta.json` for
// the next run to compare against.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "auth/flow.hpp"
#include "backend/backend_state.hpp"
#include "backend/install/java_step.hpp"
#include "backend/install/launch_sign_in.hpp"
#include "backend/loop_context.hpp"
#include "backend/tasks.hpp"
#include "instance/library_paths.hpp"
#include "instance/local_instance.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Everything the job reads: private copies, so it touches no backend state
// while it runs.
struct InstallRequest {
  // The instance's handle in local storage, or the catalog key
  // (`remote_instance_handle`) of an instance only a catalog offers.
  std::string instance_key;
  std::filesystem::path data_dir;
  std::vector<LocalInstance> local_instances;
  // Directory names that local creations (running or waiting for a retry)
  // hold; a catalog instance without a record never gets one of them.
  std::vector<std::string> reserved_ids;
  // For a catalog instance without a record: the directory the loop gave
  // this install and holds for it. None: the first free one is taken.
  std::optional<std::string> chosen_id;
  // The job's task list; the caller gives it the instance key and its job
  // sender.
  TaskReporter tasks{std::string(), JobSender()};
  // The instance's saved Java path.
  std::optional<std::string> java_path;
  // The account chosen for the instance; none for the update before a launch,
  // whose job signs in itself.
  std::optional<SignInRequest> sign_in;
  // The user's saved optional set choices.
  std::unordered_map<std::string, bool> optional_mod_sets;
  HttpClient client;
  // Keyed by the manifest URL's text.
  std::unordered_map<std::string, CatalogState> catalogs;
  EventSender ui_events;
  JobSender job_events;
  // The update before a launch.
  bool launch = false;
  // A hard resync.
  bool force = false;
  // What the sign-in and the Java step talk to.
  AuthServices auth_services = AuthServices::production();
  JavaStepPlaces java_places = {};
  // Where the sync fetches the vendor's library server's jars that the
  // built-in library tables bring in.
  Url library_base = library_server_base_url();
};

// A request for `instance_key` with what the command loop holds: the data
// directory, copies of local storage and the catalogs, the shared client,
// both senders, the sign-in services, the Java vendor and the library
// server. The caller adds the task list, the instance's saved settings, the
// sign-in and the flags.
InstallRequest install_request_from(const LoopContext& ctx, std::string instance_key);

// "launch", "force sync" or "sync".
std::string_view install_mode_text(bool launch, bool force);

// Signs the request's account in under the stage "Signing in" and hands a
// changed account to the command loop; nothing at all without `sign_in`.
Task<Result<void, GeneralError>> signing_in_stage(const InstallRequest& request);

// Awaits the file installation and the Java step together on one strand.
// Neither stops the other; when both are done the file installation's error
// wins over the Java step's.
Task<Result<LaunchPreparation, GeneralError>> install_files_with_java(
    Task<Result<void, GeneralError>> files, Task<Result<LaunchPreparation, GeneralError>> java);

// The job. On success the outcome holds the instance's updated local entry
// (for the command loop to record) and the Java runtime it found.
Task<Result<InstallOutcome, GeneralError>> install_instance(InstallRequest request);

}  // namespace korvel
