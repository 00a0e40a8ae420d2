#pragma once
// Creating a local instance: its directory, the metadata the generator
// builds for the chosen game version and loader, then, side by side, the
// file step (checks, downloads, copies, meta.json, the install flow in
// "sync" mode) and the Java step. Nothing is removed on failure: a retry
// runs again into the same directory and skips every file already complete.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/install/install_files.hpp"
#include "backend/install/java_step.hpp"
#include "backend/install/local_create_job.hpp"
#include "backend/job_event.hpp"
#include "backend/tasks.hpp"
#include "generate/endpoints.hpp"
#include "generate/generate_spec.hpp"
#include "generate/include_objects.hpp"
#include "generate/instance_errors.hpp"
#include "utils/error.hpp"
#include "utils/file_tasks.hpp"
#include "utils/files.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

inline constexpr std::string_view kLocalLogTarget = "launcher_backend::local";

// The install flow the file step ends with.
using InstallFilesFlow = std::function<Task<Result<void, GeneralError>>(
    const HttpClient&, const InstanceMetadata&, const InstallFilesRequest&, const TaskReporter&,
    const EventSender&)>;

// The parts a creation is made of; tests replace them.
struct LocalCreateSteps {
  // The spec, the instance's location and the game directory (the data
  // directory).
  std::function<Task<Result<GeneratedInstance, GenerateError>>(GenerateSpec, GenerateLocation,
                                                               std::filesystem::path)>
      generate;
  InstallFilesFlow install_files;
  std::function<Task<Result<LaunchPreparation, GeneralError>>(
      HttpClient, const InstanceMetadata&, std::filesystem::path, TaskReporter,
      std::optional<std::string>, JavaStepPlaces)>
      java;

  static LocalCreateSteps production();
};

// The generator's request for a job: the id, the trimmed game version, the
// loader and its trimmed version (none when blank), no source root and no
// account provider; everything else empty.
GenerateSpec local_generate_spec(const LocalCreateJob& job);

// Checks and downloads `check_tasks` ("Checking install files", then
// "Downloading install files" when something is missing), copies
// `copy_tasks` ("Copying files"), writes `metadata` as meta.json and runs
// `install_files` in "sync" mode. The first failing stage ends the step with
// its own error. `metadata` must outlive the step.
Task<Result<void, GeneralError>> local_create_step(
    std::vector<FileCheckTask> check_tasks, std::vector<CopyTask> copy_tasks, TaskReporter tasks,
    std::string instance_id, std::filesystem::path data_dir, const InstanceMetadata& metadata,
    GenerateLocation paths, HttpClient client, EventSender ui_events,
    InstallFilesFlow install_files = install_instance_files);

// The whole creation. On success the Java-resolved report goes out on the
// job's channel first, and the outcome holds the new instance's record and
// its Java runtime; on failure the error is the first failing part's: the
// directory, the generator, the file step, then the Java step.
Task<Result<InstallOutcome, GeneralError>> create_local_instance(
    LocalCreateJob job, LocalCreateSteps steps = LocalCreateSteps::production());

}  // namespace korvel
