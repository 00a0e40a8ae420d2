// Launches of the fake game on the machine's JVM: installed from a loopback
// server by the instance's file installation, then started, watched and
// killed by the launch job.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/auth/telegram_server.hpp"
#include "testing/backend/launch_fixtures.hpp"
#include "testing/game_output.hpp"
#include "testing/log_capture.hpp"
#include "utils/file_check.hpp"

namespace korvel {
namespace {

#ifdef KORVEL_FAKE_JAR_DIR

namespace fs = std::filesystem;
using testing::arg_after;
using testing::eventually;
using testing::game_version;
using testing::gone;
using ::testing::HasSubstr;
using testing::LaunchGameTest;
using testing::lines_of;
using ::testing::Not;
using testing::printed_pid;
using testing::read_text;
using testing::RunningJob;
using testing::Sent;
using testing::write_text;

#define REQUIRE_JAVA()                                           \
  do {                                                           \
    if (java.empty()) GTEST_SKIP() << "no Java on this machine"; \
  } while (0)

TEST_F(LaunchGameTest, InstalledThenUpdatedAndStartedWithItsWholeCommandLine) {
  REQUIRE_JAVA();
  install();
  // Capturing starts after the install, so the records checked at the end are those of the update
  // and the launch.
  testing::LogCapture logs;
  auto r = request();
  // Without a prepared Java the launch cannot rely on one handed to it, which is what makes the
  // update step below necessary.
  r.options.after_install = false;
  r.options.prepared_java.reset();
  // No heap size is set, so the -Xms and -Xmx checks below see the launcher's own defaults.
  r.xmx_mb.reset();
  r.jvm_gc_opts = JvmGcPreset::Default;
  // The update before the launch is the install job in its launch mode: it
  // checks what the install left and probes the saved Java.
  update_by_install_job(r, java);
  auto s = run(std::move(r));
  EXPECT_EQ(s.launch_events(), (std::vector<std::string>{"finished(launch)", "started", "exited"}));
  EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;

  const std::string out = read_text(log_path);
  // The library, then the client jar; the natives-only library is left out.
  EXPECT_EQ(lines_of(out, "class.path: "),
            std::vector<std::string>{library_jar().string() + ":" + client_jar().string()});
  // Printed through the library, so the classpath entry was not only listed but also usable.
  EXPECT_EQ(lines_of(out, "lib: "), std::vector<std::string>{"from fakelib"});
  const fs::path natives = data / "natives" / "1.20";
  EXPECT_EQ(lines_of(out, "library.path: "), std::vector<std::string>{natives.string()});
  EXPECT_EQ(lines_of(out, "libfake: "), std::vector<std::string>{"true"});
  // The signature directory of the natives jar must not be unpacked with the libraries.
  EXPECT_FALSE(fs::exists(natives / "META-INF"));
  // The JVM reports its working directory with symbolic links resolved, so the expected path is
  // made canonical too. The --gameDir argument below is compared as it was passed, without that
  // step.
  EXPECT_EQ(lines_of(out, "user.dir: "), std::vector<std::string>{fs::canonical(game).string()});

  EXPECT_EQ(arg_after(out, "--username"), "Steve");
  EXPECT_EQ(arg_after(out, "--version"), "1.20");
  EXPECT_EQ(arg_after(out, "--uuid"), std::string(kHexUuid));
  EXPECT_EQ(arg_after(out, "--userType"), "offline");
  EXPECT_EQ(arg_after(out, "--width"), "925");
  EXPECT_EQ(arg_after(out, "--height"), "530");
  // A placeholder the launcher has no value for reaches the game unchanged instead of becoming
  // empty.
  EXPECT_EQ(arg_after(out, "--unknown"), "${no_such_key}");
  EXPECT_EQ(arg_after(out, "--gameDir"), game.string());
  EXPECT_THAT(lines_of(out, "arg: "), Not(::testing::Contains("--demo")));
  // The game gets the real token; both of its streams share the log.
  EXPECT_EQ(arg_after(out, "--accessToken"), std::string(kToken));
  EXPECT_THAT(out, HasSubstr("stderr: the game's error stream\n"));
  // lines_of gives what follows the prefix, so the line "jvm: -Xms512M" yields "512M".
  EXPECT_EQ(lines_of(out, "jvm: -Xms"), std::vector<std::string>{"512M"});
  EXPECT_EQ(lines_of(out, "jvm: -Xmx"), std::vector<std::string>{"4096M"});

  // The launcher's log never shows it.
  bool game_line = false;
  // Every captured record is searched for the token, not only the one with the arguments. The flag
  // makes sure that the arguments line was logged at all; without it the masking check could pass
  // by never running.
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
    // The fake game takes its behaviour from this file in its game directory; here it exits with
    // code 3, which must come back as an exit code and not as a termination.
    write_text(game / "fake_mode", "exit 3");
    auto s = run(request());
    EXPECT_EQ(s.exit().kind, GameExit::Kind::ExitCode);
    EXPECT_EQ(s.exit().code, 3);
  }
  // Both ways of stopping a running game must end alike: an exit event of kind Terminated and no
  // process left.
  for (std::string how : {"kill", "abort"}) {
    SCOPED_TRACE(how);
    write_text(game / "fake_mode", "sleep");
    kill = make_kill_channel();
    // The test keeps this end for the whole round. Letting go of it is the kill signal, so in the
    // abort round it must stay alive until the handle has been aborted.
    auto stop = std::move(kill.stop);
    RunningJob job(request(), jobs.second);
    ASSERT_TRUE(job.wait_for<job_event::GameStarted>());
    // GameStarted can arrive before the JVM has printed anything. Waiting for the game's own
    // "sleeping" line ensures that the log read next already holds the pid.
    ASSERT_TRUE(
        eventually([&] { return read_text(log_path).find("sleeping") != std::string::npos; }));
    const std::string out = read_text(log_path);
    // Launching again truncated the log: one run's output.
    EXPECT_EQ(lines_of(out, "pid: ").size(), 1u);
    const int pid = printed_pid(out);
    // Without a real pid the gone() check below would prove nothing.
    ASSERT_GT(pid, 0);
    if (how == "kill") {
      stop.reset();
    } else {
      job.handle().abort();
    }
    // The exit is reported even when the job itself was aborted, so the event is awaited before
    // the job is finished and its events are read.
    ASSERT_TRUE(job.wait_for<job_event::GameExited>());
    auto s = job.finish();
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Terminated);
    // Looks at the process itself, since an exit event alone would not show that the game is dead.
    EXPECT_TRUE(gone(pid));
  }
}

TEST_F(LaunchGameTest, OnlineAccountRunsTheAgentFirstAndADeadServerFallsBack) {
  REQUIRE_JAVA();
  install();
  {
    SCOPED_TRACE("online");
    // Hides the fixture's file server within this block; the files were installed from that one
    // before.
    testing::TelegramServer server;
    provider = AuthProviderConfig::telegram(server.fake.base_url());
    account.access_token = "tg-token";
    auto s = run(request());
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;
    const std::string out = read_text(log_path);
    auto jvm = lines_of(out, "jvm: ");
    ASSERT_FALSE(jvm.empty());
    // The agent has to be the first JVM argument. The JVM hands it the text after "=", here the
    // address of the auth server, which the agent prints and the next check compares.
    EXPECT_EQ(jvm[0], "-javaagent:" + agent_jar().string() + "=" + server.fake.base_url());
    EXPECT_EQ(lines_of(out, "agent: "), std::vector<std::string>{server.fake.base_url()});
    EXPECT_EQ(arg_after(out, "--userType"), "mojang");
  }
  {
    SCOPED_TRACE("auth server down");
    testing::ClosedPort closed;
    // Nothing answers at this address, so the sign-in cannot reach its server. The account still
    // has the token set in the block above; only the provider changes.
    provider = AuthProviderConfig::telegram(fmt::format("http://127.0.0.1:{}", closed.port()));
    kill = make_kill_channel();
    auto s = run(request());
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;
    size_t warnings = 0;
    for (const auto& e : s.ui) {
      if (auto* n = std::get_if<backend_event::Notice>(&e)) {
        // The comparison adds 0 or 1. Exactly one warning is expected: the user learns of the
        // fallback, but is not told twice.
        warnings += n->severity == NotificationSeverity::Warning;
      }
    }
    EXPECT_EQ(warnings, 1u);
    const std::string out = read_text(log_path);
    // The fallback drops the agent altogether and turns the user type back to offline, yet the
    // game still runs to a successful exit.
    EXPECT_THAT(out, Not(HasSubstr("-javaagent:")));
    EXPECT_EQ(lines_of(out, "agent: ").size(), 0u);
    EXPECT_EQ(arg_after(out, "--userType"), "offline");
  }
}

TEST_F(LaunchGameTest, LegacyVersionLoaderChainAndASmallHeap) {
  REQUIRE_JAVA();
  // Copied before the first block strips the arguments, so that the second block starts from the
  // unchanged version.
  const VersionMetadata vanilla_version = metadata.versions[0];
  {
    SCOPED_TRACE("legacy minecraftArguments");
    metadata.versions[0].arguments.reset();
    // This old form holds game arguments only. The classpath and the native library path are not
    // in it, so the "libfake" and "lib" lines below show that the launcher adds them itself.
    metadata.versions[0].minecraft_arguments =
        "--username ${auth_player_name} --uuid ${auth_uuid} --accessToken ${auth_access_token}";
    install();
    auto s = run(request());
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;
    const std::string out = read_text(log_path);
    EXPECT_EQ(lines_of(out, "libfake: "), std::vector<std::string>{"true"});
    EXPECT_EQ(lines_of(out, "lib: "), std::vector<std::string>{"from fakelib"});
    EXPECT_EQ(arg_after(out, "--uuid"), std::string(kHexUuid));
    EXPECT_EQ(arg_after(out, "--accessToken"), std::string(kToken));
  }
  {
    SCOPED_TRACE("loader over the game version, 256 MiB");
    // The natives stay with the game version, the library comes with the
    // loader, whose id names the client jar.
    VersionMetadata vanilla = vanilla_version;
    const Library natives_library = vanilla.libraries[1];
    const Library loader_library = vanilla.libraries[0];
    vanilla.libraries = {natives_library};
    VersionMetadata loader;
    loader.id = "loader-1.20";
    loader.main_class = "korvel.fake.Game";
    // The first list holds the game's arguments, the second the JVM's; the loader adds one to
    // those of the game version.
    loader.arguments = Arguments{{std::string("--loader")}, {}};
    loader.libraries = {loader_library};
    // The game version comes first and the loader over it last; the last id is the one that
    // --version and the client jar carry.
    metadata.versions = {vanilla, loader};
    // Installed again because the metadata changed: the client jar now belongs under the loader's
    // id.
    install();
    kill = make_kill_channel();
    auto r = request();
    // Below the usual starting heap of 512 MiB. The JVM refuses to start with -Xms above -Xmx, so
    // the launcher must lower it, and both flags come out as 256M.
    r.xmx_mb = 256;
    r.jvm_gc_opts = JvmGcPreset::Default;
    auto s = run(std::move(r));
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;
    const std::string out = read_text(log_path);
    EXPECT_EQ(lines_of(out, "class.path: "),
              std::vector<std::string>{library_jar().string() + ":" + client_jar().string()});
    EXPECT_EQ(client_jar().filename(), "loader-1.20.jar");
    EXPECT_EQ(arg_after(out, "--version"), "loader-1.20");
    // Natives stay in the directory of the game version, 1.20, although the launched version is
    // loader-1.20.
    EXPECT_EQ(lines_of(out, "library.path: "),
              std::vector<std::string>{(data / "natives" / "1.20").string()});
    EXPECT_EQ(lines_of(out, "arg: --loader").size(), 1u);
    EXPECT_EQ(lines_of(out, "jvm: -Xms"), std::vector<std::string>{"256M"});
    EXPECT_EQ(lines_of(out, "jvm: -Xmx"), std::vector<std::string>{"256M"});
  }
}

// A game from before 1.7.3 reads its assets by name from the directory its
// "--assetsDir" names and takes the session as one argument.
TEST_F(LaunchGameTest, OldGameFindsItsAssetsByNameAndGetsItsSession) {
  REQUIRE_JAVA();
  const std::string sound = "old sound";
  const std::string hash = sha1_hex_of(sound);
  serve("/objects/" + hash.substr(0, 2) + "/" + hash, sound);
  // The index is marked virtual, which asks for the objects to be laid out under their names as
  // well. The key is the name the game will look for, and the hash says which object to fetch.
  const std::string index = fmt::format(
      R"({{"virtual": true, "objects": {{"sound/step/grass1.ogg": {{"hash": "{}", "size": {}}}}}}})",
      hash, sound.size());
  serve("/legacy.json", index);
  auto& old = metadata.versions[0];
  old.asset_index = AssetIndex{"legacy", sha1_hex_of(index), server.url_of("/legacy.json")};
  old.arguments.reset();
  old.minecraft_arguments =
      "--username ${auth_player_name} --session ${auth_session} --gameDir ${game_directory} "
      "--assetsDir ${game_assets}";
  install();
  testing::LogCapture logs;
  auto s = run(request());
  EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;

  const std::string out = read_text(log_path);
  // The session joins the token and the undashed UUID in one argument, in the form
  // token:<token>:<uuid>.
  EXPECT_EQ(arg_after(out, "--session"),
            "token:" + std::string(kToken) + ":" + std::string(kHexUuid));
  const auto assets = arg_after(out, "--assetsDir");
  // Stops here if the argument is missing, since the value is dereferenced below.
  ASSERT_TRUE(assets);
  EXPECT_EQ(*assets, (data / "assets" / "virtual" / "legacy").string());
  // Reading the sound through the path the game was given proves that the file lies there under
  // its name, not just under its hash.
  EXPECT_EQ(read_text(fs::path(*assets) / "sound" / "step" / "grass1.ogg"), sound);

  bool game_line = false;
  for (const auto& rec : logs.records()) {
    EXPECT_THAT(rec.message, Not(HasSubstr(kToken)));
    if (rec.target == "launcher_backend::launch" && rec.message.starts_with("Game arguments: ")) {
      game_line = true;
      // The token is only a part of this argument, so masking must work inside it: the prefix and
      // the UUID stay readable and *** stands between them.
      EXPECT_THAT(rec.message, HasSubstr("\"--session\", \"token:***:" + std::string(kHexUuid)));
    }
  }
  EXPECT_TRUE(game_line);
}

// The version asks for Java 17; the runtime the launch was handed reports
// 11, which has no product ZGC, so the game gets the G1 flags.
TEST_F(LaunchGameTest, CollectorFollowsTheJavaThatRunsTheGame) {
  REQUIRE_JAVA();
  install();
  testing::LogCapture logs;
  auto r = request();
  r.jvm_gc_opts = JvmGcPreset::Zgc;
  // Only the reported version is changed; the executable is still the machine's Java, so no Java
  // 11 is needed. The collector must follow the 11 read from "11.0.22".
  r.options.prepared_java = LaunchPreparation{"11.0.22", java};
  auto s = run(std::move(r));
  EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;
  const auto jvm = lines_of(read_text(log_path), "jvm: ");
  EXPECT_THAT(jvm, ::testing::Contains("-XX:+UseG1GC"));
  EXPECT_THAT(jvm, Not(::testing::Contains("-XX:+UseZGC")));
  // The change of collector must be explained in the log, with both the version needed and the one
  // found.
  EXPECT_TRUE(logs.contains("ZGC needs Java 15 or later, the game runs on Java 11: using G1"));
}

#else

// Keeps the suite visible as skipped in a build without the jars. A plain TEST may use the
// fixture's name here because the TEST_F cases are not compiled in this branch; googletest does
// not allow both in one suite.
TEST(LaunchGameTest, NeedsTheFakeGameJars) { GTEST_SKIP() << "built without a JDK"; }

#endif

}  // namespace
}  // namespace korvel
