/*
 * Builds one installed instance on disk and a `LaunchRequest` around it, runs `launch_instance`
 * and collects the events it sent. A test calls `lay_out`, adjusts members such as `account` or
 * `update_result`, then takes a request and either blocks in `run` or hands it to a `RunningJob`
 * to stop it midway. `request` moves the kill receiver out of the fixture, so a further request
 * needs a fresh `make_kill_channel` first. The two event channels are shared by the runs of one
 * test and read out by `sent`.
 */
#pragma once
// The fixture of the launch job's tests (launch_job_test.cpp and
// launch_job_stop_test.cpp): a small data directory, fake `java` scripts as
// the runtime for the job's own steps, and runs of the job with its update
// step replaced.

#include "backend/launch/launch_job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "backend/install/install_files.hpp"
#include "instance/instance_metadata.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/backend/launch_test_support.hpp"
#include "testing/backend/shared_edit.hpp"
#include "testing/http_server.hpp"
#include "testing/java_fakes.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"

namespace korvel::launch_job_fixture {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::drain;
using testing::eventually;
using testing::game_version;
using testing::gone;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::printed_pid;
using testing::read_text;
using testing::RunningJob;
using testing::Sent;
using testing::write_text;

constexpr std::string_view kKey = "local:pack";
constexpr OpId kOp = 7;
constexpr std::string_view kToken = "secret-token-1";
const Uuid kUuid = *Uuid::parse("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
constexpr std::string_view kHexUuid = "0f1e2d3c4b5a49688776a5b4c3d2e1f0";

// The text must be a valid URL: the parse result is dereferenced without a check.
inline Url url(std::string_view text) { return *Url::parse(text); }

// A runtime for the job's own steps: answers "-version" as Java 17, and as
// the game prints its arguments, a line on standard error, its directory and
// pid, then acts on `fake_mode` like the fake game jar.
inline std::string fake_runtime_body() {
  // The version probe exits before it prints a pid or reads a mode. In a game run `exec` lets
  // `sleep` take over the shell's process, so the printed `$$` stays the pid to watch.
  // `${mode#exit }` strips the word: "exit 3" ends with status 3. Without a `fake_mode` file no
  // case matches and the script ends with 0.
  return "if [ \"$1\" = -version ]; then\n" + testing::fake_java_body("17.0.8") +
         "exit 0\nfi\n"
         "echo \"pid: $$\"\n"
         "for a in \"$@\"; do echo \"arg: $a\"; done\n"
         "echo 'stderr: the game' >&2\n"
         "echo \"user.dir: $(pwd)\"\n"
         "mode=$(cat fake_mode 2>/dev/null)\n"
         "case \"$mode\" in\n"
         "  sleep) echo sleeping; exec sleep 1000 ;;\n"
         "  exit*) exit ${mode#exit } ;;\n"
         "esac\n";
}

class LaunchJobTest : public ::testing::Test {
 protected:
  LaunchJobTest() {
    metadata.id = "pack";
    metadata.overrides_applied = true;
    metadata.versions = {game_version("1.20")};
    metadata.authlib_injector.name = "korvel.fake:fakeagent:1";
    metadata.resources_url_base = url("http://127.0.0.1:9/");
    runtime = testing::write_script(dir / "runtime/java", fake_runtime_body());
    update_result = outcome_with(runtime);
  }

  fs::path library_jar() const { return data / "libraries/korvel/fake/fakelib/1/fakelib-1.jar"; }
  fs::path agent_jar() const { return data / "libraries/korvel/fake/fakeagent/1/fakeagent-1.jar"; }
  fs::path client_jar() const {
    // The last version names the client jar: with the single version "1.20" the path is
    // `versions/1.20/1.20.jar`.
    const auto& id = metadata.versions.back().id;
    return data / "versions" / id / (id + ".jar");
  }

  // The instance as an install leaves it, with placeholder jars.
  void lay_out() {
    // Assigned rather than appended, so a test can call `lay_out` again to restore deleted files
    // without doubling the library.
    metadata.versions[0].libraries = {Library{.name = "korvel.fake:fakelib:1"}};
    write_text(library_jar(), "jar");
    write_text(agent_jar(), "jar");
    write_text(client_jar(), "jar");
    write_meta();
  }
  void write_meta() {
    // A failed assertion leaves only this helper; the calling test goes on.
    auto written = block_on(write_instance_metadata(instance, metadata));
    ASSERT_TRUE(written) << written.error().display();
  }

  // The snapshot copies `entry` now, so a later change of the member does not reach this request.
  // The update reads `update_result` when it runs, so that one may still be changed afterwards.
  // `kill.stop` stays in the fixture: dropping it would count as a kill.
  LaunchRequest request() {
    auto services = std::make_shared<JobServices>();
    services->ui_events = ui.first;
    services->job_events = jobs.first;
    auto loop = std::make_shared<LoopSnapshot>();
    loop->data_dir = data;
    loop->local_instances = {entry};
    return LaunchRequest{
        .instance_key = instance_key,
        .services = std::move(services),
        .loop = std::move(loop),
        .sign_in = SignInRequest{provider, account},
        .xmx_mb = std::nullopt,
        .jvm_opts = std::nullopt,
        .java_path = std::nullopt,
        .jvm_gc_opts = JvmGcPreset::None,
        .use_native_glfw = false,
        .update = [this]() -> Task<Result<InstallOutcome, GeneralError>> {
          ++updates;
          co_return update_result;
        },
        .tasks = TaskReporter(instance_key, kOp, jobs.first),
        .kill = std::move(kill.kill),
    };
  }

  Sent sent() {
    Sent out;
    drain(jobs.second, out.jobs);
    drain(ui.second, out.ui);
    return out;
  }

  // Blocks until the job is over, so it suits games that end on their own; a test that must act on
  // a running game needs `RunningJob`.
  Sent run(LaunchRequest r) {
    block_on(launch_instance(std::move(r)));
    return sent();
  }

  Result<InstallOutcome, GeneralError> outcome_with(const fs::path& java) {
    return InstallOutcome{entry, LaunchPreparation{"17.0.8", java}};
  }

  // The members below are initialised in this order and build on each other: `data` needs `dir`,
  // `instance` needs `data`, and `entry` needs `instance_key`.
  testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path instance = data / "instances" / "pack";
  fs::path game = instance / "minecraft";
  fs::path log_path = data / "logs" / "latest_minecraft_launch.log";
  fs::path runtime;
  InstanceMetadata metadata;
  // A test may give the instance another key before it makes requests.
  std::string instance_key = std::string(kKey);
  LocalInstance entry{InstanceHandle(instance_key), "pack"};
  AuthProviderConfig provider = AuthProviderConfig::offline();
  SignInResult account{std::string(kToken), std::nullopt, UserInfo{kUuid, "Steve"}};
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  std::pair<EventSender, Receiver<BackendEvent>> ui = make_channel<BackendEvent>();
  KillChannel kill = make_kill_channel();
  int updates = 0;
  Result<InstallOutcome, GeneralError> update_result = Err(general_error_msg("not set"));
};

}  // namespace korvel::launch_job_fixture
