// Launches of the fake game on the machine's JVM for other game versions
// and Javas: a legacy version's loader chain and heap, an old game's assets
// by name and session, and the collector of the Java that runs the game.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef KORVEL_FAKE_JAR_DIR
#include "backend/launch/launch_game_fixture.hpp"
#endif

namespace korvel {
namespace {

#ifdef KORVEL_FAKE_JAR_DIR

using namespace launch_game_fixture;

TEST_F(LaunchGameTest, LegacyVersionLoaderChainAndASmallHeap) {
  REQUIRE_JAVA();
  const VersionMetadata vanilla_version = metadata.versions[0];
  {
    SCOPED_TRACE("legacy minecraftArguments");
    metadata.versions[0].arguments.reset();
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
    loader.arguments = Arguments{{std::string("--loader")}, {}};
    loader.libraries = {loader_library};
    metadata.versions = {vanilla, loader};
    install();
    kill = make_kill_channel();
    auto r = request();
    r.xmx_mb = 256;
    r.jvm_gc_opts = JvmGcPreset::Default;
    auto s = run(std::move(r));
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;
    const std::string out = read_text(log_path);
    EXPECT_EQ(lines_of(out, "class.path: "),
              std::vector<std::string>{library_jar().string() + ":" + client_jar().string()});
    EXPECT_EQ(client_jar().filename(), "loader-1.20.jar");
    EXPECT_EQ(arg_after(out, "--version"), "loader-1.20");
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
  EXPECT_EQ(arg_after(out, "--session"),
            "token:" + std::string(kToken) + ":" + std::string(kHexUuid));
  const auto assets = arg_after(out, "--assetsDir");
  ASSERT_TRUE(assets);
  EXPECT_EQ(*assets, (data / "assets" / "virtual" / "legacy").string());
  EXPECT_EQ(read_text(fs::path(*assets) / "sound" / "step" / "grass1.ogg"), sound);

  bool game_line = false;
  for (const auto& rec : logs.records()) {
    EXPECT_THAT(rec.message, Not(HasSubstr(kToken)));
    if (rec.target == "launcher_backend::launch" && rec.message.starts_with("Game arguments: ")) {
      game_line = true;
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
  r.options.prepared_java = LaunchPreparation{"11.0.22", java};
  auto s = run(std::move(r));
  EXPECT_EQ(s.exit().kind, GameExit::Kind::Success) << s.exit().message;
  const auto jvm = lines_of(read_text(log_path), "jvm: ");
  EXPECT_THAT(jvm, ::testing::Contains("-XX:+UseG1GC"));
  EXPECT_THAT(jvm, Not(::testing::Contains("-XX:+UseZGC")));
  EXPECT_TRUE(logs.contains("ZGC needs Java 15 or later, the game runs on Java 11: using G1"));
}

#endif

}  // namespace
}  // namespace korvel
