#pragma once
// The launch job: signs the account in, brings the instance up to date (or
// prepares Java after an install that gave none), starts the game and
// watches it until it ends or is killed. Every run that is not aborted
// before the game starts ends with exactly one `GameExited`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/backend_state.hpp"
#include "backend/install/java_step.hpp"
#include "backend/install/launch_sign_in.hpp"
#include "backend/job_event.hpp"
#include "backend/job_flows.hpp"
#include "backend/job_services.hpp"
#include "backend/tasks.hpp"
#include "bridge/commands.hpp"
#include "instance/game_platform.hpp"
#include "instance/instance_user_settings.hpp"
#include "instance/local_instance.hpp"
#include "utils/channel.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// The receiving half of a launch's kill channel. It completes when the
// sender fires or is dropped: both are a kill.
using KillReceiver = Receiver<std::monostate>;

struct KillChannel {
  // Goes into `RunningOp::stop`; releasing it is the kill.
  std::shared_ptr<void> stop;
  KillReceiver kill;
};
KillChannel make_kill_channel();

// The update before the game starts: the install job in its launch mode,
// bound by the handler to the instance's request. Its outcome names the Java
// runtime the game runs on.
using LaunchUpdate = std::function<Task<Result<InstallOutcome, GeneralError>>()>;

// What this launch was asked to do.
struct LaunchOptions {
  // The launch follows a finished install: no update, and `prepared_java`
  // (when the install gave one) is the runtime.
  bool after_install = false;
  std::optional<LaunchPreparation> prepared_java;
};

struct LaunchRequest {
  std::string instance_key;
  // The client, both senders, the sign-in services and the Java places.
  std::shared_ptr<const JobServices> services;
  // The data directory and local storage as the loop held them.
  std::shared_ptr<const LoopSnapshot> loop;
  SignInRequest sign_in;
  LaunchOptions options;
  // The instance's settings.
  std::optional<uint64_t> xmx_mb;
  std::optional<std::string> jvm_opts;
  std::optional<std::string> java_path;
  JvmGcPreset jvm_gc_opts = JvmGcPreset::Default;
  bool use_native_glfw = false;
  // Run unless `options.after_install` is set.
  LaunchUpdate update;
  // The job's task list; the update reports to it too. Its operation id
  // goes with every report of the job.
  TaskReporter tasks;
  KillReceiver kill;
  // Whose command line the game gets.
  GamePlatform platform = host_game_platform();
};

// The whole job. Aborting it (cancellation of the awaiting operation)
// before the game starts just stops it; once the game runs, an abort kills
// the game, waits for it and reports it terminated. A job dropped with its
// runtime (the launcher shutting down) leaves a running game alone.
Task<void> launch_instance(LaunchRequest request);

// Starts `job` on `executor`; the handle's `abort` cancels it from any
// thread, dropping the handle leaves it running.
JobHandle spawn_launch_job(const asio::any_io_executor& executor, LaunchRequest request,
                           LaunchJob job = launch_instance);

}  // namespace korvel
