#pragma once
// The Java step of the install and launch jobs: the runtime an instance
// needs, from the saved path, the machine, or a download.

#include <filesystem>
#include <optional>
#include <string>

#include "backend/job_event.hpp"
#include "backend/job_services.hpp"
#include "backend/tasks.hpp"
#include "instance/instance_metadata.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/java.hpp"
#include "utils/java_download.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Shows its progress as the stage "Checking Java" of `tasks`. A saved path
// is probed once; when it does not fit, the machine is searched, then a
// runtime is downloaded (the metadata's own listing for the host, else the
// vendor's) and the machine searched again. Search, download and second
// search hold the version's lock, so a step that waited for another finds
// that one's runtime. `metadata` must outlive the step. The error is the
// download's, or "Java {} is still missing after download".
Task<Result<LaunchPreparation, GeneralError>> ensure_java_step(
    HttpClient client, const InstanceMetadata& metadata, std::filesystem::path data_dir,
    TaskReporter tasks, std::optional<std::string> saved_java_path, JavaStepPlaces places = {});

// Sends the resolved path (as lossy UTF-8 text) to the command loop, which
// saves it as the instance's Java path; a closed channel drops it.
void send_java_resolved_event(std::string instance_key, const std::filesystem::path& java,
                              const JobSender& jobs);

}  // namespace korvel
