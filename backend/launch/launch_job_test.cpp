// The launch job on a small data directory: fake `java` scripts as the
// runtime for the job's own steps and outcomes, and the real JVM with the
// fake game jars for the launches end to end.

#include "backend/launch/launch_job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "backend/install/install_files.hpp"
#include "instance/instance_metadata.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/backend/launch_fixtures.hpp"
#include "testing/backend/shared_edit.hpp"
#include "testing/http_server.hpp"
#include "testing/java_fakes.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::drain;
using testing::eventually;
using testing::game_version;
using testing::gone;
using ::testing::HasSubstr;
using testing::LaunchJobTest;
using ::testing::Not;
using testing::printed_pid;
using testing::read_text;
using testing::RunningJob;
using testing::Sent;
using testing::write_text;

// The plain path through the job: the update's outcome supplies the runtime, the game starts on
// it, and `supervise` turns its end into the exit event.
TEST_F(LaunchJobTest, UpdateThenGameWithTheUpdatesJavaAndItsExit) {
  lay_out();
  // Has to exist before the run to catch the launch line checked at the end.
  testing::LogCapture logs;
  auto s = run(request());
  EXPECT_EQ(updates, 1);
  // There is no "refreshed" entry because this sign-in brings no account update.
  EXPECT_EQ(s.launch_events(), (std::vector<std::string>{"finished(launch)", "started", "exited"}));
  auto* finished = s.find<job_event::JobFinished>();
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->key, kKey);
  ASSERT_TRUE(std::holds_alternative<InstallOutcome>(finished->result));
  // If the game did not start, the exit's message tells why, so it is printed here. The assertion
  // also guards the dereferences below.
  ASSERT_NE(s.find<job_event::GameStarted>(), nullptr) << s.exit().message;
  EXPECT_EQ(s.find<job_event::GameStarted>()->key, kKey);
  EXPECT_EQ(s.find<job_event::GameExited>()->key, kKey);
  // Every report names the launch's operation.
  EXPECT_EQ(finished->op, kOp);
  EXPECT_EQ(s.find<job_event::GameStarted>()->op, kOp);
  EXPECT_EQ(s.find<job_event::GameExited>()->op, kOp);
  EXPECT_EQ(s.exit().kind, GameExit::Kind::Success);

  // The game's standard output and standard error both end up in this one log file.
  const auto out = read_text(log_path);
  EXPECT_THAT(out, HasSubstr("arg: korvel.fake.Game\n"));
  EXPECT_THAT(out, HasSubstr("stderr: the game\n"));
  // The working directory is the game directory, created by the launch.
  EXPECT_THAT(out, HasSubstr("user.dir: " + fs::canonical(game).string() + "\n"));
  // The line is written by `log_launch_command` with the metadata's id, "pack", and not with the
  // instance key "local:pack".
  EXPECT_TRUE(logs.contains(fmt::format("Launching pack with Java at {}", runtime.string())));
}

// Checks how the process status becomes a `GameExit`: zero is a success without a code to show,
// and other statuses keep their number.
TEST_F(LaunchJobTest, ExitCodesAndSignalsOfTheGame) {
  lay_out();
  struct Case {
    std::string mode;
    GameExit::Kind kind;
    int code;
  };
  // 255 is the largest status a process can exit with on POSIX; it must come through as 255 and
  // not as a negative number.
  const Case cases[] = {{"exit 0", GameExit::Kind::Success, 0},
                        {"exit 3", GameExit::Kind::ExitCode, 3},
                        {"exit 255", GameExit::Kind::ExitCode, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The game is spawned with the game directory as its working directory, which is where the
    // fake runtime looks for its mode.
    write_text(game / "fake_mode", c.mode);
    // A kill receiver serves one launch, so each round gets a new channel.
    kill = make_kill_channel();
    auto s = run(request());
    EXPECT_EQ(s.exit().kind, c.kind);
    EXPECT_EQ(s.exit().code, c.code);
  }
}

// With `after_install` set the job skips `update` and sends no `JobFinished`. The runtime then
// comes either from `prepared_java` or from `prepare_java`, which reads the installed metadata and
// runs the Java step.
TEST_F(LaunchJobTest, AfterInstallUsesTheInstallsJavaOrRunsTheJavaStep) {
  lay_out();
  {
    SCOPED_TRACE("the install gave a runtime");
    auto r = request();
    r.options.after_install = true;
    // Because a runtime is given, `prepare_java` is not called either, and the job goes from the
    // sign-in straight to `start_game`.
    r.options.prepared_java = LaunchPreparation{"17.0.8", runtime};
    auto s = run(std::move(r));
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(s.launch_events(), (std::vector<std::string>{"started", "exited"}));
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success);
  }
  {
    SCOPED_TRACE("none: the saved path is probed, and not reported");
    kill = make_kill_channel();
    auto r = request();
    r.options.after_install = true;
    // `prepared_java` is left empty here, so this path is handed to `ensure_java_step` to be
    // checked.
    r.java_path = runtime.string();
    auto s = run(std::move(r));
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(s.launch_events(), (std::vector<std::string>{"started", "exited"}));
    // The path found stays with this launch; a `JavaResolved` event would pass it on to the rest
    // of the backend.
    EXPECT_EQ(s.find<job_event::JavaResolved>(), nullptr);
    bool checked_java = false;
    for (const auto& e : s.jobs) {
      if (auto* t = std::get_if<job_event::InstanceTasks>(&e)) {
        // A job may send several task lists, and the Java check need not be in the last one, so a
        // sighting in any of them counts.
        for (const auto& task : *t->tasks) checked_java |= task.kind == TaskKind::CheckingJava;
      }
    }
    EXPECT_TRUE(checked_java);
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success);
  }
}

// Each case breaks one step and expects the events sent up to that step, then a single
// `LaunchFailed` exit. The whole table runs once with a plain key and once with a key that carries
// a password, to cover the texts built from the key.
TEST_F(LaunchJobTest, FailuresEndWithOneFailedExitAndTheirLogLines) {
  // A catalog instance's key holds its backend's URL: no line and no
  // message shows the password in it.
  constexpr std::string_view kPassword = "hunter2pass";
  for (const std::string& handle :
       {std::string(kKey),
        fmt::format("remote:https://user:{}@b.example/m.json#pack", kPassword)}) {
    SCOPED_TRACE(handle);
    instance_key = handle;
    // `find_local` compares the entry's handle with the request's key, so both must change
    // together; otherwise the cases would all fail with a missing instance.
    entry.handle = InstanceHandle(handle);
    lay_out();
    struct Case {
      std::string name;
      std::function<void(LaunchRequest&)> change;
      std::vector<std::string> events;
      // Compared exactly; left empty where the test does not pin the wording, as for the
      // unreadable metadata.
      std::string message;
      std::string log;  // empty: nothing logged at error
    };
    // Logs and messages show the key in this form, so the expected texts are built from it. A
    // plain key such as "local:pack" has no password to hide.
    const std::string key = redact_url_passwords(handle);
    const Case cases[] = {
        {"update fails",
         [&](LaunchRequest&) {
           // The context goes in front of the cause, and the chain is joined with a colon: "failed
           // to write: disk full". The same text appears in `JobFinished`, in the exit and at the
           // end of the log line.
           update_result = Err(with_context(general_error_msg("disk full"), "failed to write"));
         },
         {"finished(launch)", "exited"},
         "failed to write: disk full",
         "Failed to update instance " + key + " on launch: failed to write: disk full"},
        {"Java step without an entry",
         [](LaunchRequest& r) {
           // No runtime is given, so the job enters `prepare_java`, whose first step is the lookup
           // of the entry. Failures there are sent with the exit but not logged as errors by the
           // job, hence the empty last field.
           r.options.after_install = true;
           testing::edit_shared(r.loop, [](LoopSnapshot& l) { l.local_instances.clear(); });
         },
         {"exited"},
         "installed instance " + key + " not found",
         ""},
        {"Java step without meta.json",
         [&](LaunchRequest& r) {
           // The entry is found this time, and reading its metadata is what fails.
           r.options.after_install = true;
           fs::remove(instance / "meta.json");
         },
         {"exited"},
         "",
         ""},
        {"no entry when starting",
         [&](LaunchRequest& r) {
           // Without `after_install` the update succeeds first, so `JobFinished` is sent and the
           // lookup in `start_game` is the one that fails. Its wording, "was not found", differs
           // from the "not found" of `prepare_java`.
           testing::edit_shared(r.loop, [](LoopSnapshot& l) { l.local_instances.clear(); });
         },
         {"finished(launch)", "exited"},
         "installed instance " + key + " was not found",
         "Failed to launch instance " + key + ": installed instance " + key + " was not found"},
        {"missing client jar",
         [&](LaunchRequest&) { fs::remove(client_jar()); },
         {"finished(launch)", "exited"},
         "classpath entry does not exist: " + client_jar().string(),
         "Failed to launch instance " + key +
             ": classpath entry does not exist: " + client_jar().string()},
        {"missing runtime",
         [&](LaunchRequest&) { update_result = outcome_with(dir / "no-java"); },
         {"finished(launch)", "exited"},
         "file I/O failed while launching: No such file or directory (os error 2)",
         "Failed to launch instance " + key +
             ": file I/O failed while launching: No such file or directory (os error 2)"},
        {"logs is a file",
         [&](LaunchRequest&) { write_text(data / "logs", "file"); },
         {"finished(launch)", "exited"},
         "",
         "Failed to launch instance " + key + ": file I/O failed while launching: "},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Puts back what an earlier case deleted, such as `meta.json` or the client jar.
      lay_out();
      // One case needs a plain file in place of this directory, and that file must not remain for
      // the cases of the next key.
      fs::remove_all(data / "logs");
      // Undoes the failed update or the missing runtime set by an earlier case.
      update_result = outcome_with(runtime);
      kill = make_kill_channel();
      auto r = request();
      // Applied after the request is built, since some cases edit the request itself. The others
      // change files or `update_result`, which the job reads only once it runs.
      c.change(r);
      testing::LogCapture logs;
      auto s = run(std::move(r));
      EXPECT_EQ(s.launch_events(), c.events);
      EXPECT_EQ(s.exit().kind, GameExit::Kind::LaunchFailed);
      if (!c.message.empty()) {
        EXPECT_EQ(s.exit().message, c.message);
      }
      EXPECT_EQ(s.exit().message.find(kPassword), std::string::npos) << s.exit().message;
      std::vector<std::string> errors;
      for (const auto& rec : logs.records()) {
        // Checked for records of all levels, so that an informational line cannot show the
        // password either.
        EXPECT_EQ(rec.message.find(kPassword), std::string::npos) << rec.message;
        if (rec.level == LogLevel::Error) {
          EXPECT_EQ(rec.target, "launcher_backend");
          errors.push_back(rec.message);
        }
      }
      if (c.log.empty()) {
        EXPECT_TRUE(errors.empty());
      } else {
        // A failure is logged once, by the step that reports it.
        ASSERT_EQ(errors.size(), 1u);
        // Only the start is compared, because the text after the prefix can come from the
        // operating system, as when "logs" is a file.
        EXPECT_TRUE(errors[0].starts_with(c.log)) << errors[0];
      }
      // Other cases have either no `JobFinished` or one that holds an `InstallOutcome`; only a
      // failed update carries text.
      if (auto* f = s.find<job_event::JobFinished>(); f && c.name == "update fails") {
        ASSERT_TRUE(std::holds_alternative<SharedText>(f->result));
        EXPECT_EQ(*std::get<SharedText>(f->result), "failed to write: disk full");
        EXPECT_TRUE(f->during_launch);
      }
    }
  }
}

// The job signs in before anything else, so a refusal leaves the update unrun and the exit as the
// only launch event.
TEST_F(LaunchJobTest, SignInFailureAndRefreshedAccount) {
  lay_out();
  {
    SCOPED_TRACE("a refused sign-in is not a network failure");
    testing::TelegramServer server;
    server.fake.set_handler("/login/profile", [](const testing::ServerRequest&) {
      testing::CannedResponse res;
      res.status = 503;
      return res;
    });
    provider = AuthProviderConfig::telegram(server.fake.base_url());
    account.access_token = "tg-token";
    testing::LogCapture logs;
    auto s = run(request());
    // `launch_instance` returns at the failed sign-in, before it reaches `r.update`.
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(s.launch_events(), (std::vector<std::string>{"exited"}));
    EXPECT_EQ(s.exit().kind, GameExit::Kind::LaunchFailed);
    EXPECT_TRUE(s.exit().message.starts_with("authentication failed: ")) << s.exit().message;
    auto errors = logs.messages("launcher_backend");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(
        errors[0].starts_with("Failed to authenticate for instance local:pack: "
                              "authentication failed: "))
        << errors[0];
  }
  {
    SCOPED_TRACE("a new player name is stored before the update");
    testing::TelegramServer server;
    provider = AuthProviderConfig::telegram(server.fake.base_url());
    // The job starts with the name "Alex", and the event below must carry the server's "Steve".
    account = SignInResult{"tg-token", std::nullopt, UserInfo{kUuid, "Alex"}};
    kill = make_kill_channel();
    auto s = run(request());
    // "refreshed" comes first, so the new account data is already on its way if the update or the
    // game then fails.
    EXPECT_EQ(s.launch_events(),
              (std::vector<std::string>{"refreshed", "finished(launch)", "started", "exited"}));
    auto* refreshed = s.find<job_event::AccountRefreshed>();
    ASSERT_NE(refreshed, nullptr);
    EXPECT_EQ(refreshed->account.account.user_info.username, "Steve");
    EXPECT_EQ(refreshed->account.provider, provider);
  }
}

// Releasing the stop handle wins the race in `supervise` through `wait_for_kill`, while an abort
// cancels both sides of it. Both ways lead to `game.kill()` and a `Terminated` exit.
TEST_F(LaunchJobTest, KillFiredDroppedOrAbortEndTheGame) {
  lay_out();
  write_text(game / "fake_mode", "sleep");
  for (std::string how : {"fired", "dropped", "aborted"}) {
    SCOPED_TRACE(how);
    // The log is polled below, and an old one would already contain "sleeping" together with an
    // outdated pid.
    fs::remove(log_path);
    kill = make_kill_channel();
    // Taken out of the fixture so that the reset below releases the last reference and drops the
    // sender.
    auto stop = std::move(kill.stop);
    RunningJob job(request(), jobs.second);
    ASSERT_TRUE(job.wait_for<job_event::GameStarted>());
    // The started event tells only that the process exists; this waits until the script has
    // written its pid and gone to sleep.
    ASSERT_TRUE(
        eventually([&] { return read_text(log_path).find("sleeping") != std::string::npos; }));
    const int pid = printed_pid(read_text(log_path));
    ASSERT_GT(pid, 0);
    if (how == "aborted") {
      job.handle().abort();
    } else {
      // A fired stop and a dropped operation are the same release.
      stop.reset();
    }
    ASSERT_TRUE(job.wait_for<job_event::GameExited>());
    auto s = job.finish();
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Terminated);
    EXPECT_EQ(s.launch_events(),
              (std::vector<std::string>{"finished(launch)", "started", "exited"}));
    // The exit is sent after the kill has been awaited, so this holds at once and needs no
    // polling.
    EXPECT_TRUE(gone(pid));
  }
}

// Dropping the runtime raises no cancellation, so the kill branch of `supervise` is not reached
// and the game outlives the job.
TEST_F(LaunchJobTest, ShuttingTheLauncherDownLeavesTheGameRunning) {
  lay_out();
  write_text(game / "fake_mode", "sleep");
  int pid = 0;
  {
    RunningJob job(request(), jobs.second);
    ASSERT_TRUE(job.wait_for<job_event::GameStarted>());
    ASSERT_TRUE(
        eventually([&] { return read_text(log_path).find("sleeping") != std::string::npos; }));
    pid = printed_pid(read_text(log_path));
    ASSERT_GT(pid, 0);
    job.shut_down();
  }
  // Sending signal 0 tests for the process without disturbing it.
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_EQ(sent().find<job_event::GameExited>(), nullptr);
  ::kill(pid, SIGKILL);
  // The test ends the game itself, as no job is left to do it, and polls because the process does
  // not vanish the instant it is signalled.
  EXPECT_TRUE(eventually([&] { return gone(pid); }));
}

// An abort during the update must end the job silently: no `JobFinished`, no failed exit.
TEST_F(LaunchJobTest, AbortBeforeTheGameReportsNothing) {
  lay_out();
  // Both flags are atomic because the update sets them while the test thread is reading or
  // waiting.
  std::atomic<bool> updating = false;
  std::atomic<bool> release = false;
  auto r = request();
  // An update that never ends on its own, and says when it has begun.
  r.update = [&updating, &release]() -> Task<Result<InstallOutcome, GeneralError>> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    updating = true;
    co_await timer.async_wait(asio::use_awaitable);
    release = true;
    co_return Err(general_error_msg("not reached"));
  };
  {
    RunningJob job(std::move(r), jobs.second);
    // The abort comes while the update holds the job.
    ASSERT_TRUE(eventually([&] { return updating.load(); }));
    job.handle().abort();
    auto s = job.finish();
    EXPECT_EQ(s.launch_events(), std::vector<std::string>{});
  }
  // Still false, so the timer's wait was cut short by the abort and did not return normally.
  EXPECT_FALSE(release);
}

}  // namespace
}  // namespace korvel
