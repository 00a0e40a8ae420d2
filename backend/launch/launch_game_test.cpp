// Launches of the fake game on the machine's JVM: installed from a loopback
// server by the instance's file installation, then started, watched and
// killed by the launch job; with its whole command line, its exit and an
// online account's agent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef KORVEL_FAKE_JAR_DIR
#include "backend/launch/launch_game_fixture.hpp"
#endif

namespace korvel {
namespace {

#ifdef KORVEL_FAKE_JAR_DIR

using namespace launch_game_fixture;

TEST_F(LaunchGameTest, InstalledThenUpdatedAndStartedWithItsWholeCommandLine) {
  REQUIRE_JAVA();
  install();
  testing::LogCapture logs;
  auto r = request();
  r.options.after_install = false;
  r.options.prepared_java.reset();
  r.xmx_mb.reset();
  r.jvm_gc_opts = JvmGcPreset::Default;
  // The update before the launch is the install job in its launch mode: it
  // checks what the install left and probes the saved Java.
  InstallRequest update{.instance_key = std::string(kKey),
                        .services = r.services,
                        .loop = r.loop,
                        .options = {.launch = true},
                        .java_path = java.string(),
                        .optional_mod_sets = {},
                        .tasks = r.tasks};
  r.update = [update] { return install_instance(update); };
  auto s = run(std::move(r));
  EXPECT_EQ(s.launch_events(), (std::vector<std::string>{"finished(launch)", "started", "exited"}));
  EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;

  const std::string out = read_text(log_path);
  // The library, then the client jar; the natives-only library is left out.
  EXPECT_EQ(lines_of(out, "class.path: "),
            std::vector<std::string>{library_jar().string() + ":" + client_jar().string()});
  EXPECT_EQ(lines_of(out, "lib: "), std::vector<std::string>{"from fakelib"});
  const fs::path natives = data / "natives" / "1.20";
  EXPECT_EQ(lines_of(out, "library.path: "), std::vector<std::string>{natives.string()});
  EXPECT_EQ(lines_of(out, "libfake: "), std::vector<std::string>{"true"});
  EXPECT_FALSE(fs::exists(natives / "META-INF"));
  EXPECT_EQ(lines_of(out, "user.dir: "), std::vector<std::string>{fs::canonical(game).string()});

  EXPECT_EQ(arg_after(out, "--username"), "Steve");
  EXPECT_EQ(arg_after(out, "--version"), "1.20");
  EXPECT_EQ(arg_after(out, "--uuid"), std::string(kHexUuid));
  EXPECT_EQ(arg_after(out, "--userType"), "offline");
  EXPECT_EQ(arg_after(out, "--width"), "925");
  EXPECT_EQ(arg_after(out, "--height"), "530");
  EXPECT_EQ(arg_after(out, "--unknown"), "${no_such_key}");
  EXPECT_EQ(arg_after(out, "--gameDir"), game.string());
  EXPECT_THAT(lines_of(out, "arg: "), Not(::testing::Contains("--demo")));
  // The game gets the real token; both of its streams share the log.
  EXPECT_EQ(arg_after(out, "--accessToken"), std::string(kToken));
  EXPECT_THAT(out, HasSubstr("stderr: the game's error stream\n"));
  EXPECT_EQ(lines_of(out, "jvm: -Xms"), std::vector<std::string>{"512M"});
  EXPECT_EQ(lines_of(out, "jvm: -Xmx"), std::vector<std::string>{"4096M"});

  // The launcher's log never shows it.
  bool game_line = false;
  for (const auto& rec : logs.records()) {
    EXPECT_THAT(rec.message, Not(HasSubstr(kToken)));
    if (rec.target == "launcher_backend::launch" && rec.message.starts_with("Game arguments: ")) {
      game_line = true;
      EXPECT_THAT(rec.message, HasSubstr("\"--accessToken\", \"***\""));
    }
  }
  EXPECT_TRUE(game_line);
}

TEST_F(LaunchGameTest, ExitCodeKillAbortAndTheLogOfTheLastRunOnly) {
  REQUIRE_JAVA();
  install();
  {
    SCOPED_TRACE("exit 3");
    write_text(game / "fake_mode", "exit 3");
    auto s = run(request());
    EXPECT_EQ(s.exit().kind, GameExit::Kind::ExitCode);
    EXPECT_EQ(s.exit().code, 3);
  }
  for (std::string how : {"kill", "abort"}) {
    SCOPED_TRACE(how);
    write_text(game / "fake_mode", "sleep");
    kill = make_kill_channel();
    auto stop = std::move(kill.stop);
    RunningJob job(request(), jobs.second);
    ASSERT_TRUE(job.wait_for<job_event::GameStarted>());
    ASSERT_TRUE(
        eventually([&] { return read_text(log_path).find("sleeping") != std::string::npos; }));
    const std::string out = read_text(log_path);
    // Launching again truncated the log: one run's output.
    EXPECT_EQ(lines_of(out, "pid: ").size(), 1u);
    const int pid = printed_pid(out);
    ASSERT_GT(pid, 0);
    if (how == "kill") {
      stop.reset();
    } else {
      job.handle().abort();
    }
    ASSERT_TRUE(job.wait_for<job_event::GameExited>());
    auto s = job.finish();
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Terminated);
    EXPECT_TRUE(gone(pid));
  }
}

TEST_F(LaunchGameTest, OnlineAccountRunsTheAgentFirstAndADeadServerFallsBack) {
  REQUIRE_JAVA();
  install();
  {
    SCOPED_TRACE("online");
    testing::TelegramServer server;
    provider = AuthProviderConfig::telegram(server.fake.base_url());
    account.access_token = "tg-token";
    auto s = run(request());
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;
    const std::string out = read_text(log_path);
    auto jvm = lines_of(out, "jvm: ");
    ASSERT_FALSE(jvm.empty());
    EXPECT_EQ(jvm[0], "-javaagent:" + agent_jar().string() + "=" + server.fake.base_url());
    EXPECT_EQ(lines_of(out, "agent: "), std::vector<std::string>{server.fake.base_url()});
    EXPECT_EQ(arg_after(out, "--userType"), "mojang");
  }
  {
    SCOPED_TRACE("auth server down");
    testing::ClosedPort closed;
    provider = AuthProviderConfig::telegram(fmt::format("http://127.0.0.1:{}", closed.port()));
    kill = make_kill_channel();
    auto s = run(request());
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;
    size_t warnings = 0;
    for (const auto& e : s.ui) {
      if (auto* n = std::get_if<backend_event::Notice>(&e)) {
        warnings += n->severity == NotificationSeverity::Warning;
      }
    }
    EXPECT_EQ(warnings, 1u);
    const std::string out = read_text(log_path);
    EXPECT_THAT(out, Not(HasSubstr("-javaagent:")));
    EXPECT_EQ(lines_of(out, "agent: ").size(), 0u);
    EXPECT_EQ(arg_after(out, "--userType"), "offline");
  }
}

#else

TEST(LaunchGameTest, NeedsTheFakeGameJars) { GTEST_SKIP() << "built without a JDK"; }

#endif

}  // namespace
}  // namespace korvel
