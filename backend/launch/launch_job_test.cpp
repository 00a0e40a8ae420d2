// The launch job on a small data directory: fake `java` scripts as the
// runtime for the job's own steps and outcomes, the update before the game,
// the game's exit and the job's failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/launch/launch_job_fixture.hpp"

namespace korvel {
namespace {

using namespace launch_job_fixture;

TEST_F(LaunchJobTest, UpdateThenGameWithTheUpdatesJavaAndItsExit) {
  lay_out();
  testing::LogCapture logs;
  auto s = run(request());
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(s.launch_events(), (std::vector<std::string>{"finished(launch)", "started", "exited"}));
  auto* finished = s.find<job_event::JobFinished>();
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->key, kKey);
  ASSERT_TRUE(std::holds_alternative<InstallOutcome>(finished->result));
  ASSERT_NE(s.find<job_event::GameStarted>(), nullptr) << s.exit().message;
  EXPECT_EQ(s.find<job_event::GameStarted>()->key, kKey);
  EXPECT_EQ(s.find<job_event::GameExited>()->key, kKey);
  // Every report names the launch's operation.
  EXPECT_EQ(finished->op, kOp);
  EXPECT_EQ(s.find<job_event::GameStarted>()->op, kOp);
  EXPECT_EQ(s.find<job_event::GameExited>()->op, kOp);
  EXPECT_EQ(s.exit().kind, GameExit::Kind::Success);

  const auto out = read_text(log_path);
  EXPECT_THAT(out, HasSubstr("arg: korvel.fake.Game\n"));
  EXPECT_THAT(out, HasSubstr("stderr: the game\n"));
  // The working directory is the game directory, created by the launch.
  EXPECT_THAT(out, HasSubstr("user.dir: " + fs::canonical(game).string() + "\n"));
  EXPECT_TRUE(logs.contains(fmt::format("Launching pack with Java at {}", runtime.string())));
}

TEST_F(LaunchJobTest, ExitCodesAndSignalsOfTheGame) {
  lay_out();
  struct Case {
    std::string mode;
    GameExit::Kind kind;
    int code;
  };
  const Case cases[] = {{"exit 0", GameExit::Kind::Success, 0},
                        {"exit 3", GameExit::Kind::ExitCode, 3},
                        {"exit 255", GameExit::Kind::ExitCode, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    write_text(game / "fake_mode", c.mode);
    kill = make_kill_channel();
    auto s = run(request());
    EXPECT_EQ(s.exit().kind, c.kind);
    EXPECT_EQ(s.exit().code, c.code);
  }
}

TEST_F(LaunchJobTest, AfterInstallUsesTheInstallsJavaOrRunsTheJavaStep) {
  lay_out();
  {
    SCOPED_TRACE("the install gave a runtime");
    auto r = request();
    r.options.after_install = true;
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
    r.java_path = runtime.string();
    auto s = run(std::move(r));
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(s.launch_events(), (std::vector<std::string>{"started", "exited"}));
    EXPECT_EQ(s.find<job_event::JavaResolved>(), nullptr);
    bool checked_java = false;
    for (const auto& e : s.jobs) {
      if (auto* t = std::get_if<job_event::InstanceTasks>(&e)) {
        for (const auto& task : *t->tasks) checked_java |= task.kind == TaskKind::CheckingJava;
      }
    }
    EXPECT_TRUE(checked_java);
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success);
  }
}

TEST_F(LaunchJobTest, FailuresEndWithOneFailedExitAndTheirLogLines) {
  // A catalog instance's key holds its backend's URL: no line and no
  // message shows the password in it.
  constexpr std::string_view kPassword = "hunter2pass";
  for (const std::string& handle :
       {std::string(kKey),
        fmt::format("remote:https://user:{}@b.example/m.json#pack", kPassword)}) {
    SCOPED_TRACE(handle);
    instance_key = handle;
    entry.handle = InstanceHandle(handle);
    lay_out();
    struct Case {
      std::string name;
      std::function<void(LaunchRequest&)> change;
      std::vector<std::string> events;
      std::string message;
      std::string log;  // empty: nothing logged at error
    };
    const std::string key = redact_url_passwords(handle);
    const Case cases[] = {
        {"update fails",
         [&](LaunchRequest&) {
           update_result = Err(with_context(general_error_msg("disk full"), "failed to write"));
         },
         {"finished(launch)", "exited"},
         "failed to write: disk full",
         "Failed to update instance " + key + " on launch: failed to write: disk full"},
        {"Java step without an entry",
         [](LaunchRequest& r) {
           r.options.after_install = true;
           testing::edit_shared(r.loop, [](LoopSnapshot& l) { l.local_instances.clear(); });
         },
         {"exited"},
         "installed instance " + key + " not found",
         ""},
        {"Java step without meta.json",
         [&](LaunchRequest& r) {
           r.options.after_install = true;
           fs::remove(instance / "meta.json");
         },
         {"exited"},
         "",
         ""},
        {"no entry when starting",
         [&](LaunchRequest& r) {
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
      lay_out();
      fs::remove_all(data / "logs");
      update_result = outcome_with(runtime);
      kill = make_kill_channel();
      auto r = request();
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
        EXPECT_EQ(rec.message.find(kPassword), std::string::npos) << rec.message;
        if (rec.level == LogLevel::Error) {
          EXPECT_EQ(rec.target, "launcher_backend");
          errors.push_back(rec.message);
        }
      }
      if (c.log.empty()) {
        EXPECT_TRUE(errors.empty());
      } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with(c.log)) << errors[0];
      }
      if (auto* f = s.find<job_event::JobFinished>(); f && c.name == "update fails") {
        ASSERT_TRUE(std::holds_alternative<SharedText>(f->result));
        EXPECT_EQ(*std::get<SharedText>(f->result), "failed to write: disk full");
        EXPECT_TRUE(f->during_launch);
      }
    }
  }
}

}  // namespace
}  // namespace korvel
