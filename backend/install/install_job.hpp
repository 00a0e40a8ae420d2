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
#include "backend/install/install_request.hpp"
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
