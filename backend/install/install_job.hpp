#pragma once
// The install job: brings one instance up to date from its backend (or, for
// a launch of a locally created instance, from its own `meta.json`), runs
// the Java step beside the file installation, and stores the metadata last,
// so a run that fails or is cancelled leaves the previous `meta.json` for
// the next run to compare against.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "auth/flow.hpp"
#include "backend/backend_state.hpp"
#include "backend/install/java_step.hpp"
#include "backend/install/launch_sign_in.hpp"
#include "backend/job_services.hpp"
#include "backend/tasks.hpp"
#include "instance/library_paths.hpp"
#include "instance/local_instance.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// What this install was asked to do.
struct InstallOptions {
  // The update before a launch.
  bool launch = false;
  // A hard resync.
  bool force = false;
  // The account chosen for the instance; none for the update before a launch,
  // whose job signs in itself.
  std::optional<SignInRequest> sign_in;
  // For a catalog instance without a record: the directory the loop gave
  // this install and holds for it. None: the first free one is taken.
  std::optional<std::string> chosen_id;
};

// Everything the job reads: shared values that nothing changes and private
// copies, so it touches no backend state while it runs.
struct InstallRequest {
  // The instance's handle in local storage, or the catalog key
  // (`remote_instance_handle`) of an instance only a catalog offers.
  std::string instance_key;
  // The client, both senders, the sign-in services, the Java places and the
  // library server.
  std::shared_ptr<const JobServices> services;
  // The data directory, local storage, the reserved directory names and the
  // catalogs as the loop held them.
  std::shared_ptr<const LoopSnapshot> loop;
  InstallOptions options;
  // The instance's saved Java path and optional set choices.
  std::optional<std::string> java_path;
  std::unordered_map<std::string, bool> optional_mod_sets;
  // The job's task list; the caller gives it the instance key and its job
  // sender.
  TaskReporter tasks{std::string(), JobSender()};
};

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
