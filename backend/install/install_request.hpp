#pragma once
// What one install job is given, apart from the job: the handlers that
// start installs, and the tests that stand in for the job, need the
// request, not the file installation and the Java step behind it.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "backend/install/launch_sign_in.hpp"
#include "backend/job_event.hpp"
#include "backend/job_services.hpp"
#include "backend/tasks.hpp"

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

}  // namespace korvel
