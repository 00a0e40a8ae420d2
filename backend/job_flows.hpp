#pragma once
// The bodies of the jobs that handlers spawn, as values: the backend's own by
// default, a stand-in in tests. Declared apart from the jobs so that the
// handlers' class needs none of their headers.

#include <functional>

#include "backend/job_event.hpp"
#include "utils/error.hpp"
#include "utils/runtime.hpp"

namespace korvel {

struct InstallRequest;
struct LaunchRequest;
struct LocalCreateJob;

// The install flow an install job awaits (`install_instance`).
using InstallFlow = std::function<Task<Result<InstallOutcome, GeneralError>>(InstallRequest)>;

// The job a launch runs (`launch_instance`).
using LaunchJob = std::function<Task<void>(LaunchRequest)>;

// The sign-in steps of adding an account (`add_account_sign_in`).
using AddAccountFlow = std::function<Task<Result<SignInResult, AuthFlowError>>(
    AuthProviderConfig, AuthServices, HttpClient, AuthPromptCallbackPtr)>;

// The whole local creation a local-create job awaits (`create_local_instance`).
using LocalCreateFlow = std::function<Task<Result<InstallOutcome, GeneralError>>(LocalCreateJob)>;

}  // namespace korvel
