/*
 * Builds launch commands from small in-memory metadata and compares the resulting argument lists
 * item by item, so both the content and the order of the options are pinned. The fixture owns the
 * metadata, provider, account and paths, and its input helper refers to most of them instead of
 * copying them. A test therefore fills in those members, creates the jars the class path will name
 * inside a temporary directory, then builds and compares. Free helpers make version entries, rules
 * and expected lists. A few tests need no files and exercise the version parser and the
 * placeholder pass directly.
 */
#include "backend/launch/launch_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "instance/instance_libraries.hpp"
#include "instance/launch_arguments.hpp"
#include "instance/library_paths.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The same id in its two spellings: the account holds the hyphenated one, while the game line is
// expected to carry the 32 hex digits without hyphens.
const Uuid kUuid = *Uuid::parse("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
constexpr std::string_view kHexUuid = "0f1e2d3c4b5a49688776a5b4c3d2e1f0";

// The order counts, since whole lists are compared. One test also looks only at index 1 to tell
// the collectors apart, so the collector's own switch has to stay second here.
const std::vector<std::string> kG1 = {
    "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
    "-XX:G1NewSizePercent=20",          "-XX:G1ReservePercent=20",
    "-XX:MaxGCPauseMillis=50",          "-XX:G1HeapRegionSize=32M",
    "-XX:+DisableExplicitGC",           "-XX:+AlwaysPreTouch",
    "-XX:+ParallelRefProcEnabled"};
// Expected for Java 21 alone: the tables below use it for no other version, and 22 and later go
// back to the list without the generational option.
const std::vector<std::string> kZgc21 = {"-XX:+UseZGC", "-XX:+ZGenerational",
                                         "-XX:+UseStringDeduplication"};
// Also before 21, whose JVMs refuse the generational option.
const std::vector<std::string> kZgc = {"-XX:+UseZGC", "-XX:+UseStringDeduplication"};

// Each text becomes an argument without rules, so it appears on every platform and with any
// feature set.
std::vector<VariableArgument> plain(std::initializer_list<std::string> texts) {
  return {texts.begin(), texts.end()};
}

// All the texts hang on the one rule, so they appear or vanish together, as an option and its
// value must.
ComplexArgument guarded(std::vector<std::string> texts, Rule rule) {
  return ComplexArgument{std::move(texts), {std::move(rule)}};
}
Rule on_os(std::string os) { return Rule{.action = "allow", .os = Os{.name = std::move(os)}}; }
// The rule matches only when the feature is reported as true; the operating system is left open.
Rule with_feature(std::string feature) {
  return Rule{.action = "allow", .features = FeatureMap{{std::move(feature), true}}};
}

// Sets neither an asset index nor a Java version, as suits a loader entry stacked on a game
// version. Used as the first entry of a chain it would lack the asset index the build requires, so
// tests put a `vanilla` entry before it.
VersionMetadata version(std::string id, std::vector<Library> libraries, Arguments arguments) {
  VersionMetadata v;
  v.id = std::move(id);
  v.main_class = "net.minecraft.client.main.Main";
  v.libraries = std::move(libraries);
  v.arguments = std::move(arguments);
  return v;
}

// Adds what the build reads from the first version of a chain. The default of Java 21 is recent
// enough for ZGC, so with the default preset the memory size alone decides the collector: 4096 MB
// gives G1, 8192 MB gives ZGC.
VersionMetadata vanilla(std::string id, std::vector<Library> libraries, Arguments arguments,
                        uint64_t java = 21) {
  auto v = version(std::move(id), std::move(libraries), std::move(arguments));
  v.asset_index = AssetIndex{.id = "17"};
  v.java_version = JavaVersion{java};
  return v;
}

// Has a downloads block with classifiers but no artifact. Such a library puts no jar on the class
// path, so a test can list it without creating a file.
Library natives_only(std::string name) {
  return Library{
      .name = std::move(name),
      .downloads = LibraryDownloads{.classifiers = std::unordered_map<std::string, Download>{
                                        {"natives-windows", Download{}}}}};
}

// Makes the missing parent directories first, because the stream does not create them. The content
// is arbitrary: the build looks only at whether the file exists.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "jar";
}

class LaunchCommandTest : public ::testing::Test {
 protected:
  LaunchCommandTest() { metadata.overrides_applied = true; }

  // The metadata, provider, services and account are bound by reference, so later changes to those
  // members show up in an input already made. The two directories are copied, so `data` and `game`
  // must be set before this call. The platform defaults to Linux instead of the host, which keeps
  // expected separators the same everywhere, and `java_major` stays empty, so the metadata's Java
  // version counts unless a test sets it.
  LaunchCommandInput input(const GamePlatform& platform = GamePlatform::linux_x86_64()) {
    return LaunchCommandInput{.xmx_mb = std::nullopt,
                              .instance_metadata = metadata,
                              .provider_config = provider,
                              .auth_services = services,
                              .account = account,
                              .data_dir = data,
                              .game_dir = game,
                              .jvm_opts = std::nullopt,
                              .online = false,
                              .use_native_glfw = false,
                              .jvm_gc_opts = JvmGcPreset::Default,
                              .platform = platform};
  }

  // The library's jar under "libraries", created.
  std::string library(std::string_view name) {
    // Returns the path as text, ready to be joined into an expected class path; the jar exists
    // from here on.
    auto path = library_path(name);
    touch(path);
    return path.string();
  }
  // Works out the Maven layout independently of the code under test: "com.example:a:1.0" gives
  // libraries/com/example/a/1.0/a-1.0.jar. Only the dots of the group become directories, those of
  // the version stay. Expects exactly three parts; a classifier would end up in the version.
  fs::path library_path(std::string_view name) {
    std::string group(name.substr(0, name.find(':')));
    std::replace(group.begin(), group.end(), '.', '/');
    auto rest = name.substr(name.find(':') + 1);
    auto artifact = rest.substr(0, rest.find(':'));
    auto ver = rest.substr(rest.find(':') + 1);
    return data / "libraries" / group / artifact / ver /
           (std::string(artifact) + "-" + std::string(ver) + ".jar");
  }
  // The id names both the directory and the file, so "1.21" gives versions/1.21/1.21.jar. Most
  // builds here need this jar for the last version of the chain, or they end in a missing class
  // path entry.
  std::string client_jar(const std::string& id) {
    auto path = data / "versions" / id / (id + ".jar");
    touch(path);
    return path.string();
  }

  Result<LaunchCommandLine, LaunchError> build() { return build_launch_command(input()); }

  // Must stay ahead of `data` and `game`: members are initialised in the order of declaration, and
  // both paths are built from this one.
  testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path game = dir / "data" / "instances" / "pack" / "minecraft";
  InstanceMetadata metadata;
  AuthProviderConfig provider = AuthProviderConfig::offline();
  AuthServices services = AuthServices::production();
  // The token is a text that occurs nowhere else in the expected lines, so a search for it finds
  // just the places where the token was inserted.
  SignInResult account{"token-123", std::nullopt, UserInfo{kUuid, "Steve"}};
};

// Joins the lists in the order given, so an expected line can be written as its sections:
// collector flags, heap and fixed options, then the version's own.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The order is tied to the `values` list of the next test, which compares by position. A key added
// here needs its value at the same index there.
const char* const kKeys[] = {
    "natives_directory",   "launcher_name",     "launcher_version",  "classpath",
    "classpath_separator", "library_directory", "auth_player_name",  "version_name",
    "game_directory",      "assets_root",       "assets_index_name", "auth_uuid",
    "auth_access_token",   "clientid",          "auth_xuid",         "user_type",
    "version_type",        "resolution_width",  "resolution_height", "user_properties"};

// Runs one piece of metadata through both platforms, so the differences between the two results
// come from the platform alone: the class path spelling, the separator and the options guarded by
// an operating system.
TEST_F(LaunchCommandTest, OneVersionFillsEveryPlaceholderOnEitherPlatform) {
  Arguments arguments;
  // One argument per key, so a wrong value shows up at its own index in the comparison.
  for (const char* key : kKeys) arguments.game.emplace_back(std::string("${") + key + "}");
  // The custom resolution feature counts as on and the demo feature as off: "--width" and "925"
  // close the expected game list, and "--demo" is absent from it.
  arguments.game.emplace_back(
      guarded({"--width", "${resolution_width}"}, with_feature("has_custom_resolution")));
  arguments.game.emplace_back(guarded({"--demo"}, with_feature("is_demo_user")));
  arguments.jvm = plain({"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"});
  arguments.jvm.emplace_back(guarded({"-Dwindows=1"}, on_os("windows")));
  arguments.jvm.emplace_back(guarded({"-Dlinux=1", "-Dlinux=2"}, on_os("linux")));
  metadata.versions = {
      vanilla("1.21", {Library{.name = "com.example:a:1.0"}, Library{.name = "org.example:b:2.0"}},
              arguments)};
  const std::string a = library("com.example:a:1.0");
  const std::string b = library("org.example:b:2.0");
  const std::string jar = client_jar("1.21");
  const std::string natives = (data / "natives" / "1.21").string();

  struct Case {
    GamePlatform platform;
    std::string classpath;
    std::string separator;
    std::vector<std::string> os_args;
  };
  // On Windows the whole class path text gets backslashes, but the natives directory given to
  // -Djava.library.path keeps its spelling, so only this text is converted.
  std::string windows_classpath = a + ";" + b + ";" + jar;
  std::replace(windows_classpath.begin(), windows_classpath.end(), '/', '\\');
  const Case cases[] = {
      {GamePlatform::linux_x86_64(), a + ":" + b + ":" + jar, ":", {"-Dlinux=1", "-Dlinux=2"}},
      {GamePlatform::windows_x86_64(), windows_classpath, ";", {"-Dwindows=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform.os_name);
    auto got = build_launch_command(input(c.platform));
    ASSERT_TRUE(got) << got.error().display();
    // G1 in spite of Java 21: no memory is set, so the heap is the default 4096 MB, below the 8192
    // MB at which the default preset turns to ZGC.
    EXPECT_EQ(got->jvm_args,
              concat({kG1,
                      {"-Xms512M", "-Xmx4096M", "-Duser.language=en", "-Dfile.encoding=UTF-8",
                       "-Djava.library.path=" + natives, "-cp", c.classpath},
                      c.os_args}));
    EXPECT_EQ(got->main_class, "net.minecraft.client.main.Main");
    // In the order of `kKeys`, followed by the two texts of the guarded width argument. The client
    // id and the xuid have no value for this account and become empty arguments; they are not
    // dropped, which would shift the ones after them.
    const std::vector<std::string> values = {natives,
                                             "Korvel Launcher",
                                             "v0.1.0",
                                             c.classpath,
                                             c.separator,
                                             (data / "libraries").string(),
                                             "Steve",
                                             "1.21",
                                             game.string(),
                                             (data / "assets").string(),
                                             "17",
                                             std::string(kHexUuid),
                                             "token-123",
                                             "",
                                             "",
                                             "offline",
                                             "release",
                                             "925",
                                             "530",
                                             "{}",
                                             "--width",
                                             "925"};
    EXPECT_EQ(got->game_args, values);
    // The process receives the three parts flattened, with the main class between the lists: Java
    // takes what stands before it as its own options and hands the rest to the program.
    EXPECT_EQ(launch_process_args(*got),
              concat({got->jvm_args, {got->main_class}, got->game_args}));
  }
}

// Two versions are stacked, the game first and the loader on top. The values are chosen to differ
// between them, so each expectation shows which end of the chain a setting was taken from.
TEST_F(LaunchCommandTest, LoaderChainTakesNativesAssetsAndJavaFromTheFirstAndTheJarFromTheLast) {
  auto base =
      vanilla("1.20.1", {Library{.name = "com.example:a:1.0"}, natives_only("org.lwjgl:natives:3")},
              {plain({"--assetIndex", "${assets_index_name}"}),
               plain({"-Dn=${natives_directory}", "-cp", "${classpath}"})},
              21);
  auto loader = version("fabric-1.20.1", {Library{.name = "net.fabric:loader:0.15"}},
                        {plain({"--v", "${version_name}"}), plain({"-Dfabric=1"})});
  loader.main_class = "net.fabricmc.loader.Knot";
  // Has to lose against the 21 of the first version. Were it used, the expected flags would be
  // those of G1, even with 8192 MB.
  loader.java_version = JavaVersion{8};
  metadata.versions = {base, loader};
  const std::string a = library("com.example:a:1.0");
  const std::string fabric = library("net.fabric:loader:0.15");
  client_jar("1.20.1");  // the vanilla id's jar does not stand in for the loader's
  auto in = input();
  in.xmx_mb = 8192;

  // The same input is built twice, before and after the loader's jar is created. The first result
  // shows that a missing class path entry fails the build and that the error names the path.
  auto missing = build_launch_command(in);
  ASSERT_FALSE(missing);
  const std::string jar = (data / "versions" / "fabric-1.20.1" / "fabric-1.20.1.jar").string();
  EXPECT_EQ(missing.error().display(), "classpath entry does not exist: " + jar);

  client_jar("fabric-1.20.1");
  auto got = build_launch_command(in);
  ASSERT_TRUE(got) << got.error().display();
  // Java 21 from the first version with 8 GiB: generational ZGC.
  EXPECT_EQ(got->jvm_args,
            concat({kZgc21,
                    {"-Xms512M", "-Xmx8192M", "-Duser.language=en", "-Dfile.encoding=UTF-8",
                     "-Dn=" + (data / "natives" / "1.20.1").string(), "-cp",
                     fabric + ":" + a + ":" + jar, "-Dfabric=1"}}));
  // The last main class wins, while arguments add up from first to last. Libraries run the other
  // way: the loader's jar stands before the game's on the class path, so its classes are found
  // first.
  EXPECT_EQ(got->main_class, "net.fabricmc.loader.Knot");
  EXPECT_THAT(got->game_args, ElementsAre("--assetIndex", "17", "--v", "fabric-1.20.1"));
}

// Going from the last version to the first, the library list reads a, then a, b, a. Keeping the
// first of equal paths leaves a, b, and the client jar of the last version follows.
TEST_F(LaunchCommandTest, ClassPathKeepsTheFirstOfEqualPathsAfterCheckingEach) {
  Library a{.name = "com.example:a:1.0"};
  Library b{.name = "com.example:b:1.0"};
  metadata.versions = {vanilla("1.21", {a, b, a}, {{}, plain({"${classpath}"})}),
                       version("loader", {a}, {})};
  const std::string pa = library("com.example:a:1.0");
  const std::string pb = library("com.example:b:1.0");
  const std::string jar = client_jar("loader");
  auto got = build();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->jvm_args.back(), pa + ":" + pb + ":" + jar);

  // Taking away a jar that stands in the middle shows that the existence check covers the
  // libraries too, not just the client jar at the end.
  fs::remove(pb);
  auto missing = build();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "classpath entry does not exist: " + pb);
}

// The Java version comes from the metadata here, as `java_major` is left empty; the next test
// covers the case where both are given.
TEST_F(LaunchCommandTest, GarbageCollectorFlagsByPresetJavaAndMemory) {
  struct Case {
    JvmGcPreset preset;
    uint64_t java;
    uint64_t memory;
    std::vector<std::string> flags;
  };
  // The first two rows mark the memory limit: 8191 MB stays with G1, 8192 MB switches. The limit
  // binds the default preset only, since an explicit ZGC gets its flags with 2048 MB. Under Java 8
  // that request falls back to G1, and the None preset adds no flags even with plenty of memory.
  const Case cases[] = {
      {JvmGcPreset::Default, 21, 8191, kG1},   {JvmGcPreset::Default, 21, 8192, kZgc21},
      {JvmGcPreset::Default, 22, 16384, kZgc}, {JvmGcPreset::Default, 17, 16384, kG1},
      {JvmGcPreset::Zgc, 8, 2048, kG1},        {JvmGcPreset::Zgc, 17, 2048, kZgc},
      {JvmGcPreset::Zgc, 21, 2048, kZgc21},    {JvmGcPreset::Zgc, 25, 2048, kZgc},
      {JvmGcPreset::G1gc, 22, 16384, kG1},     {JvmGcPreset::None, 22, 16384, {}},
  };
  client_jar("1.21");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(jvm_gc_preset_text(c.preset)) + " java " + std::to_string(c.java) +
                 " " + std::to_string(c.memory));
    metadata.versions = {vanilla("1.21", {}, {}, c.java)};
    auto in = input();
    in.jvm_gc_opts = c.preset;
    in.xmx_mb = c.memory;
    auto got = build_launch_command(in);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->jvm_args, concat({c.flags,
                                     {"-Xms512M", "-Xmx" + std::to_string(c.memory) + "M",
                                      "-Duser.language=en", "-Dfile.encoding=UTF-8"}}));
  }
}

// The Java that runs the game decides, not the one its metadata asks for
// (17 here): ZGC is no product option before 15, and the generational
// option exists in 21 only (earlier JVMs refuse it, later ones dropped it).
TEST_F(LaunchCommandTest, CollectorFlagsFollowTheJavaThatRunsTheGame) {
  // The rows sit on both sides of each change: 14 and 15 for ZGC itself, 20, 21 and 22 for the
  // generational option and for the default preset's switch.
  struct Case {
    uint64_t java;
    std::vector<std::string> by_default, zgc;
  };
  const Case cases[] = {
      {8, kG1, kG1},   {11, kG1, kG1},  {14, kG1, kG1},       {15, kG1, kZgc},
      {17, kG1, kZgc}, {20, kG1, kZgc}, {21, kZgc21, kZgc21}, {22, kZgc, kZgc},
  };
  client_jar("1.21");
  metadata.versions = {vanilla("1.21", {}, {}, 17)};
  for (const auto& c : cases) {
    for (JvmGcPreset preset :
         {JvmGcPreset::Default, JvmGcPreset::Zgc, JvmGcPreset::G1gc, JvmGcPreset::None}) {
      SCOPED_TRACE(fmt::format("java {} {}", c.java, jvm_gc_preset_text(preset)));
      // Only an explicit request can be refused. The default preset also ends at G1 on Java 8, but
      // nothing was asked for, so no warning is expected there.
      const bool refused_zgc = preset == JvmGcPreset::Zgc && c.java < 15;
      // Stays empty for the None preset, whose line then starts at -Xms.
      std::vector<std::string> flags;
      if (preset == JvmGcPreset::Default) flags = c.by_default;
      if (preset == JvmGcPreset::Zgc) flags = c.zgc;
      if (preset == JvmGcPreset::G1gc) flags = kG1;
      auto in = input();
      in.jvm_gc_opts = preset;
      // Exactly the limit of the default preset, so that its result depends on the Java version
      // alone.
      in.xmx_mb = 8192;
      in.java_major = c.java;
      // Created anew in each round and before the build, so the records belong to this one
      // combination.
      testing::LogCapture logs;
      auto got = build_launch_command(in);
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(got->jvm_args,
                concat({flags,
                        {"-Xms512M", "-Xmx8192M", "-Duser.language=en", "-Dfile.encoding=UTF-8"}}));
      std::vector<std::string> warned;
      // Filtered by level, so that messages of other levels cannot disturb the comparison.
      for (const auto& rec : logs.records()) {
        if (rec.level == LogLevel::Warn) warned.push_back(rec.message);
      }
      if (refused_zgc) {
        EXPECT_THAT(warned,
                    ElementsAre(fmt::format(
                        "ZGC needs Java 15 or later, the game runs on Java {}: using G1", c.java)));
      } else {
        EXPECT_THAT(warned, ::testing::IsEmpty());
      }
    }
  }
}

// A leading "1." is the old scheme, where the second number is the major: "1.8.0_401" gives 8.
// Otherwise the first number counts and reading stops at whatever follows it, so "17-ea" gives 17
// and the build number in "22.0.1+8" is ignored. "1." promises a second number and has none, which
// gives no result, just like a text without a leading number.
TEST(JavaMajorOfVersionTest, ReadsTheMajorOfOldAndNewVersionTexts) {
  const std::pair<std::string_view, std::optional<uint64_t>> cases[] = {
      {"1.8.0_401", 8},
      {"1.8", 8},
      {"8", 8},
      {"11.0.2", 11},
      {"17.0.15", 17},
      {"17-ea", 17},
      {"21", 21},
      {"22.0.1+8", 22},
      {"", std::nullopt},
      {"java", std::nullopt},
      {"1.", std::nullopt},
  };
  for (const auto& [text, major] : cases) {
    EXPECT_EQ(java_major_of_version(text), major) << text;
  }
}

// With `java_major` empty as well, no source names a Java version. Counting it as 8 leads to the
// collector that old JVMs can run.
TEST_F(LaunchCommandTest, JavaVersionMissingFromTheMetadataCountsAsEight) {
  auto v = vanilla("1.21", {}, {});
  v.java_version.reset();
  metadata.versions = {v};
  client_jar("1.21");
  auto in = input();
  // The default collector with this much memory is ZGC from Java 21 on.
  in.xmx_mb = 16384;
  auto got = build_launch_command(in);
  ASSERT_TRUE(got);
  // Index 1 is enough: both ZGC lists have the string deduplication option there.
  EXPECT_EQ(got->jvm_args[1], "-XX:+UseG1GC");
}

// The order of precedence is the instance's own setting, then the metadata's text, then 4096 MB.
// The heap options are always in megabytes, whatever unit the metadata used.
TEST_F(LaunchCommandTest, HeapFromTheSettingThenTheMetadataThenTheDefault) {
  struct Case {
    std::optional<uint64_t> xmx_mb;
    std::optional<std::string> default_xmx;
    std::string xms, xmx;
  };
  // "2G" becomes 2048. Spaces around the number and a lower case unit are accepted, so " 3072m "
  // gives 3072. A text that cannot be read counts as no text and falls through to 4096; it does
  // not fail the launch. A setting of 1024 beats "2G".
  const Case cases[] = {
      {std::nullopt, "2G", "-Xms512M", "-Xmx2048M"},
      {std::nullopt, " 3072m ", "-Xms512M", "-Xmx3072M"},
      {std::nullopt, "two gigs", "-Xms512M", "-Xmx4096M"},
      {std::nullopt, std::nullopt, "-Xms512M", "-Xmx4096M"},
      {1024, "2G", "-Xms512M", "-Xmx1024M"},
      // The initial heap never exceeds the maximum.
      {256, std::nullopt, "-Xms256M", "-Xmx256M"},
      {512, std::nullopt, "-Xms512M", "-Xmx512M"},
  };
  client_jar("1.21");
  metadata.versions = {vanilla("1.21", {}, {})};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xmx);
    metadata.default_xmx = c.default_xmx;
    auto in = input();
    // Without collector flags the heap options come first, and the full list can be written out.
    in.jvm_gc_opts = JvmGcPreset::None;
    in.xmx_mb = c.xmx_mb;
    auto got = build_launch_command(in);
    ASSERT_TRUE(got);
    EXPECT_THAT(got->jvm_args,
                ElementsAre(c.xms, c.xmx, "-Duser.language=en", "-Dfile.encoding=UTF-8"));
  }
}

// The user's options land between the fixed options and the version's own. Where the JVM lets a
// later option override an earlier one, the user's therefore beat the launcher's and yield to the
// version's.
TEST_F(LaunchCommandTest, UserOptionsSplitAtWhiteSpaceOnlyAndComeBeforeTheVersionsOptions) {
  const struct {
    std::string opts;
    // Quotes have no meaning to the splitter: a quoted option with a space falls into two pieces
    // that keep their quote marks. The ideographic space U+3000 separates like an ASCII one, so
    // splitting goes by Unicode white space. Runs of white space give no empty pieces, and a blank
    // text adds nothing.
    std::vector<std::string> pieces;
  } cases[] = {
      {"  -Da=1   -Db=2\t", {"-Da=1", "-Db=2"}},
      {"\"-Dname=a b\" -Dc", {"\"-Dname=a", "b\"", "-Dc"}},
      {"-Dx=1\u3000-Dy=2\n", {"-Dx=1", "-Dy=2"}},
      {" \t ", {}},
  };
  client_jar("1.21");
  metadata.versions = {vanilla("1.21", {}, {{}, plain({"-Dversion=1"})})};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opts);
    auto in = input();
    in.jvm_gc_opts = JvmGcPreset::None;
    in.jvm_opts = c.opts;
    auto got = build_launch_command(in);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->jvm_args,
              concat({{"-Xms512M", "-Xmx4096M", "-Duser.language=en", "-Dfile.encoding=UTF-8"},
                      c.pieces,
                      {"-Dversion=1"}}));
  }
}

// The agent needs two things together, a confirmed sign-in and a provider with its own
// authentication server. If one is lacking the line starts with -Xms and the agent's jar is not
// looked for; if both hold, a missing jar fails the launch.
TEST_F(LaunchCommandTest, AgentComesFirstOnlyWhenOnlineWithAnAuthServer) {
  const std::string url = "https://auth.test/api";
  // Spelled out instead of using `library_path`, and kept as text because it appears both in the
  // option and in the error message.
  const std::string agent = (data / "libraries" / "moe" / "yushi" / "authlibinjector" /
                             "authlib-injector" / "1.2.8" / "authlib-injector-1.2.8.jar")
                                .string();
  // `first` is the expected first JVM option, empty when that is the heap option. A case with
  // `error` set stops after the message is compared, so its `user_type` is not looked at.
  struct Case {
    std::string name;
    AuthProviderConfig provider;
    bool online;
    bool jar_present;
    bool artifact;
    std::optional<std::string> first;  // the agent option
    std::string user_type;
    std::optional<std::string> error = std::nullopt;
  };
  // The second case has no jar on disk and still succeeds, which shows that an offline launch does
  // not depend on it. The user type follows `online` alone: it is "mojang" even for the provider
  // without a server URL.
  const Case cases[] = {
      {"online_with_url", AuthProviderConfig::telegram(url), true, true, true,
       "-javaagent:" + agent + "=" + url, "mojang"},
      {"offline_with_url", AuthProviderConfig::telegram(url), false, false, true, std::nullopt,
       "offline"},
      {"online_without_url", AuthProviderConfig::microsoft(), true, false, true, std::nullopt,
       "mojang"},
      {"jar_missing", AuthProviderConfig::telegram(url), true, false, true, std::nullopt, "",
       "authlib-injector is missing at " + agent},
      {"no_artifact", AuthProviderConfig::telegram(url), true, true, false, std::nullopt, "",
       "authlib-injector is missing at authlib-injector library has no artifact path"},
  };
  client_jar("1.21");
  metadata.versions = {vanilla("1.21", {}, {plain({"${user_type}"}), {}})};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is shared by all cases, so a jar left by an earlier one has to go before this
    // case decides whether it exists.
    fs::remove(agent);
    if (c.jar_present) touch(agent);
    // Set again in every round, since the case without an artifact replaces the downloads. A
    // downloads block without an artifact yields no path at all, which the error reports in place
    // of one.
    metadata.authlib_injector = Library{.name = "moe.yushi.authlibinjector:authlib-injector:1.2.8"};
    if (!c.artifact) metadata.authlib_injector.downloads = LibraryDownloads{};
    // The input refers to this member, so it is assigned before the build; the agent's URL is read
    // from it.
    provider = c.provider;
    auto in = input();
    in.online = c.online;
    in.jvm_gc_opts = JvmGcPreset::None;
    auto got = build_launch_command(in);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().display(), *c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->jvm_args.front(), c.first.value_or("-Xms512M"));
    EXPECT_THAT(got->game_args, ElementsAre(c.user_type));
  }
}

// Each layer puts its own text in front of the cause, so the messages grow from the outside in.
// Comparing them whole keeps the innermost reason, such as the rejected library name, visible to
// the user.
TEST_F(LaunchCommandTest, BrokenMetadataFailsWithItsOwnText) {
  const std::string prefix = "failed while processing instance metadata: ";
  auto no_index = vanilla("1.21", {}, {});
  no_index.asset_index.reset();
  // Neither form of arguments is left, the modern lists or the single legacy text. The message
  // speaks of the legacy form because a version without the lists is treated as legacy.
  auto no_arguments = vanilla("1.21", {}, {});
  no_arguments.arguments.reset();
  auto bad_library = vanilla("1.21", {Library{.name = "not-a-maven-name"}}, {});
  struct Case {
    std::vector<VersionMetadata> versions;
    std::string text;
  };
  const Case cases[] = {
      {{}, prefix + "Missing version metadata"},
      {{no_index}, prefix + "Missing asset index"},
      {{no_arguments},
       prefix + "failed while processing version metadata: missing minecraft arguments for legacy "
                "version metadata"},
      {{bad_library},
       prefix + "failed while processing version library metadata: library 'not-a-maven-name': "
                "invalid library name (expected group:artifact:version[:classifier], got "
                "\"not-a-maven-name\")"},
  };
  // Present so that a missing client jar cannot be the reason for a failure.
  client_jar("1.21");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    metadata.versions = c.versions;
    auto got = build();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), c.text);
  }
}

// A legacy version carries one text for the game and nothing for the JVM. The text is split and
// the placeholders filled, while a built-in list supplies the natives directory, the launcher's
// name and version and the class path.
TEST_F(LaunchCommandTest, LegacyVersionUsesItsSplitArgumentsAndTheDefaultJvmList) {
  auto legacy = vanilla("1.7.10", {Library{.name = "com.example:a:1.0"}}, {});
  legacy.arguments.reset();
  // The double space is deliberate: it must not produce an empty argument between the two options.
  legacy.minecraft_arguments = "--username ${auth_player_name}  --session ${auth_access_token}";
  metadata.versions = {legacy};
  const std::string a = library("com.example:a:1.0");
  const std::string jar = client_jar("1.7.10");
  const std::string natives = (data / "natives" / "1.7.10").string();
  auto in = input(GamePlatform::windows_x86_64());
  in.jvm_gc_opts = JvmGcPreset::None;
  auto got = build_launch_command(in);
  ASSERT_TRUE(got) << got.error().display();
  std::string classpath = a + ";" + jar;
  // As in the modern case, only the class path takes backslashes; the natives directory is
  // expected as it was written.
  std::replace(classpath.begin(), classpath.end(), '/', '\\');
  const std::vector<std::string> expected = {
      "-Xms512M",
      "-Xmx4096M",
      "-Duser.language=en",
      "-Dfile.encoding=UTF-8",
      "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump",
      "-Dos.name=Windows 10",
      "-Dos.version=10.0",
      "-Djava.library.path=" + natives,
      "-Dminecraft.launcher.brand=Korvel Launcher",
      "-Dminecraft.launcher.version=v0.1.0",
      "-cp",
      classpath};
  EXPECT_EQ(got->jvm_args, expected);
  EXPECT_THAT(got->game_args, ElementsAre("--username", "Steve", "--session", "token-123"));

  // The built-in list has rules too: the option that overrides the name of the operating system
  // belongs to Windows and must be absent here.
  auto on_linux = build_launch_command(input());
  ASSERT_TRUE(on_linux);
  EXPECT_EQ(std::count_if(on_linux->jvm_args.begin(), on_linux->jvm_args.end(),
                          [](const auto& a) { return a.starts_with("-Dos.name"); }),
            0);
}

// The option comes from the first version of the chain but is placed after the options of all
// versions, so it stands behind the loader's.
TEST_F(LaunchCommandTest, LoggingOptionFollowsTheVersionsOptionsWhenItsFileIsInstalled) {
  auto v = vanilla("1.21", {}, {{}, plain({"-Dversion=1"})});
  // "${path}" is filled with the place of the file under assets/log_configs, named by the file's
  // id.
  v.logging = Logging{LoggingConfig{.argument = "-Dlog4j.configurationFile=${path}",
                                    .file = LoggingFile{.id = "client-1.12.xml"}}};
  auto loader = version("loader", {}, {{}, plain({"-Dloader=1"})});
  metadata.versions = {v, loader};
  client_jar("loader");
  auto in = input();
  in.jvm_gc_opts = JvmGcPreset::None;

  // Unlike a missing class path entry, a missing logging file is no error: the option is left out
  // and the launch goes on.
  auto absent = build_launch_command(in);
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->jvm_args.back(), "-Dloader=1");

  const auto file = data / "assets" / "log_configs" / "client-1.12.xml";
  touch(file);
  auto present = build_launch_command(in);
  ASSERT_TRUE(present);
  EXPECT_EQ(present->jvm_args.back(), "-Dlog4j.configurationFile=" + file.string());
  EXPECT_EQ(present->jvm_args[present->jvm_args.size() - 2], "-Dloader=1");
  // No argument of this line holds the token, so masking must leave the list unchanged.
  EXPECT_EQ(present->logged_jvm_args, present->jvm_args);

  // An id that is not one plain name never becomes a path.
  metadata.versions[0].logging->client->file.id = "../client-1.12.xml";
  // Created at the very place the id would lead to, one level above log_configs. The file exists,
  // so the option can be missing only because the id was turned down. `in` refers to the metadata
  // and therefore sees the changed id.
  touch(data / "assets" / "client-1.12.xml");
  auto unsafe = build_launch_command(in);
  ASSERT_TRUE(unsafe);
  EXPECT_EQ(unsafe->jvm_args.back(), "-Dloader=1");
  // Nor a nested one, which the install never fetches.
  metadata.versions[0].logging->client->file.id = "sub/client-1.12.xml";
  // Again the file is there, which rules out its absence as the reason for leaving the option out.
  touch(data / "assets" / "log_configs" / "sub" / "client-1.12.xml");
  auto nested = build_launch_command(in);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->jvm_args.back(), "-Dloader=1");
}

// "name" maps to a text that is itself a placeholder. If inserted values were scanned again,
// "${name}" would end as "secret".
TEST(SubstitutePlaceholdersTest, OnePassFromLeftToRight) {
  const PlaceholderMap map{
      {"a", "1"}, {"b", "22"}, {"name", "${token}"}, {"token", "secret"}, {"empty", ""}};
  // In "${${a}}" the outer opening has no known key, so it stays as written and the scan goes on
  // inside, where "${a}" is found: the result is "${1}". An opening without a closing brace is
  // plain text, and so is "${}", whose key is in no map entry. A known key with an empty value
  // does vanish.
  const std::pair<std::string, std::string> cases[] = {
      {"${a}-${b}", "1-22"},
      {"x${a}y${a}z", "x1y1z"},
      {"${unknown} ${a}", "${unknown} 1"},
      {"${A}", "${A}"},
      {"$a {a} ${a", "$a {a} ${a"},
      {"${${a}}", "${1}"},
      {"${name}", "${token}"},
      {"${empty}", ""},
      {"", ""},
      {"${}", "${}"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(substitute_placeholders(text, map), expected) << text;
  }
}

// A player name is chosen by the user and may look like a placeholder. It must reach the game
// literally; expanding it would put the access token where the name is shown. The third argument
// has both side by side, so just the one written in the metadata is filled.
TEST_F(LaunchCommandTest, NameHoldingAPlaceholderStaysTheName) {
  account.user_info.username = "${auth_access_token}";
  metadata.versions = {vanilla(
      "1.21", {},
      {plain({"--username", "${auth_player_name}", "${auth_player_name}${auth_access_token}"}),
       {}})};
  client_jar("1.21");
  auto got = build();
  ASSERT_TRUE(got);
  EXPECT_THAT(got->game_args,
              ElementsAre("--username", "${auth_access_token}", "${auth_access_token}token-123"));
}

// The token and the name are the same text here, so a mask that searched for the token's value
// would hide the name as well. The expected log keeps "Steve" after --username, which shows that
// masking goes by placeholder.
TEST_F(LaunchCommandTest, LoggedListsShowTheTokenMasked) {
  // An offline nickname doubles as its token; where it is the name, it shows.
  account.access_token = "Steve";
  metadata.versions = {vanilla("1.21", {},
                               {plain({"--username", "${auth_player_name}", "--accessToken",
                                       "${auth_access_token}", "--session=${auth_access_token}"}),
                                plain({"-Dtoken=${auth_access_token}"})})};
  client_jar("1.21");
  auto in = input();
  in.jvm_gc_opts = JvmGcPreset::None;
  auto got = build_launch_command(in);
  ASSERT_TRUE(got);
  // The lists for the process keep the real token; the mask belongs to the logged copies only.
  EXPECT_EQ(got->jvm_args.back(), "-Dtoken=Steve");
  EXPECT_THAT(got->game_args,
              ElementsAre("--username", "Steve", "--accessToken", "Steve", "--session=Steve"));

  // Starts after the build, so the messages are those of the logging call. The lists are printed
  // with each argument in quotes, which keeps the borders between arguments visible.
  testing::LogCapture logs;
  log_launch_command("1.21", "/opt/java/bin/java", *got);
  EXPECT_THAT(logs.messages("launcher_backend::launch"),
              ElementsAre("Launching 1.21 with Java at /opt/java/bin/java",
                          "Java arguments: [\"-Xms512M\", \"-Xmx4096M\", \"-Duser.language=en\", "
                          "\"-Dfile.encoding=UTF-8\", \"-Dtoken=***\"]",
                          "Main class: net.minecraft.client.main.Main",
                          "Game arguments: [\"--username\", \"Steve\", \"--accessToken\", \"***\", "
                          "\"--session=***\"]"));
}

// Reads from the source tree, so the test does not depend on the working directory. A file that
// cannot be opened gives an empty text, and the caller's check of the parse result reports it.
std::string version_fixture(std::string_view name) {
  std::ifstream in(std::string(KORVEL_SOURCE_DIR) + "/instance/testdata/versions/" +
                   std::string(name) + ".json");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits an expected line with the splitter used for legacy arguments. Paths put into such a line
// must not hold white space, or they would fall apart here while the built command keeps them
// whole.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (auto piece : split_legacy_arguments(text)) out.push_back(std::move(piece));
  return out;
}

// The vendor's documents as they are, and the 1.7.10 document with the
// arguments and asset index of older games: no placeholder reaches the game
// as written, the old ones included.
TEST_F(LaunchCommandTest, VendorDocumentsOldAndNewLeaveNoPlaceholderUnfilled) {
  const std::string hex(kHexUuid);
  // The value of the old ${auth_session}: the word "token", the access token and the id without
  // hyphens, joined by colons. The token sits inside a longer text, which is why the masked form
  // is checked separately below.
  const std::string session = "token:token-123:" + hex;
  const std::string gd = game.string();
  struct Case {
    std::string fixture;
    // The minecraftArguments and asset index of an older game, when set.
    std::optional<std::string> arguments;
    std::string index;
    // The whole game line, when checked.
    std::vector<std::string> game_args;
  };
  // The cases with their own arguments still use the 1.7.10 document, so its id remains the
  // version name. For them ${game_assets} leads to assets/virtual/ plus the index id, as in
  // assets/virtual/legacy, while ${assets_root} in the first case gives the plain assets
  // directory. An empty game line means only the general checks apply.
  const Case cases[] = {
      {"1.7.10", std::nullopt, "",
       words("--username Steve --version 1.7.10 --gameDir " + gd + " --assetsDir " +
             (data / "assets").string() + " --assetIndex 1.7.10 --uuid " + hex +
             " --accessToken token-123 --userProperties {} --userType offline")},
      // As 1.7.2 has it, over the "legacy" index.
      {"1.7.10",
       "--username ${auth_player_name} --session ${auth_session} --version ${version_name} "
       "--gameDir ${game_directory} --assetsDir ${game_assets} --assetIndex ${assets_index_name} "
       "--uuid ${auth_uuid} --accessToken ${auth_access_token} --userProperties "
       "${user_properties} --userType ${user_type}",
       "legacy",
       words("--username Steve --session " + session + " --version 1.7.10 --gameDir " + gd +
             " --assetsDir " + (data / "assets" / "virtual" / "legacy").string() +
             " --assetIndex legacy --uuid " + hex +
             " --accessToken token-123 --userProperties {} --userType offline")},
      // As 1.6.4 has it.
      {"1.7.10",
       "--username ${auth_player_name} --session ${auth_session} --version ${version_name} "
       "--gameDir ${game_directory} --assetsDir ${game_assets}",
       "legacy",
       words("--username Steve --session " + session + " --version 1.7.10 --gameDir " + gd +
             " --assetsDir " + (data / "assets" / "virtual" / "legacy").string())},
      // As the games before 1.6 have it, over the "pre-1.6" index.
      {"1.7.10",
       "${auth_player_name} ${auth_session} --gameDir ${game_directory} --assetsDir "
       "${game_assets}",
       "pre-1.6",
       words("Steve " + session + " --gameDir " + gd + " --assetsDir " +
             (data / "assets" / "virtual" / "pre-1.6").string())},
      {"1.12.2", std::nullopt, "", {}},
      {"1.16.5", std::nullopt, "", {}},
      {"1.20.1", std::nullopt, "", {}},
      {"1.21.4", std::nullopt, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture + " " + c.arguments.value_or(""));
    auto version = parse_version_metadata_json(version_fixture(c.fixture));
    ASSERT_TRUE(version) << version.error().display();
    if (c.arguments) {
      version->minecraft_arguments = c.arguments;
      version->asset_index->id = c.index;
    }
    metadata.versions = {*version};
    // Asks for the libraries under the Linux rules, the platform `build` uses, so the files
    // created are those the class path will name.
    for (const auto& lib : applicable_libraries(metadata, GamePlatform::linux_x86_64())) {
      // A library with downloads but no artifact holds natives only and has no jar to create. One
      // without a downloads block does count, its path following from its name.
      if (lib.downloads && !lib.downloads->artifact) continue;
      touch(*library_file_path(lib.name, data));
    }
    client_jar(version->id);

    auto got = build();
    ASSERT_TRUE(got) << got.error().display();
    // Searching for the opening characters catches any placeholder that was not filled, including
    // ones this test does not know by name.
    for (const auto* list : {&got->jvm_args, &got->game_args}) {
      for (const auto& arg : *list) EXPECT_THAT(arg, Not(HasSubstr("${")));
    }
    if (!c.game_args.empty()) {
      EXPECT_EQ(got->game_args, c.game_args);
    }
    // The log form masks the token wherever it stands, the session too.
    for (const auto* list : {&got->logged_jvm_args, &got->logged_game_args}) {
      for (const auto& arg : *list) EXPECT_THAT(arg, Not(HasSubstr("token-123")));
    }
    // Only the replaced arguments are sure to hold the session. Its masked form keeps the prefix
    // and the id and hides just the token between them.
    if (c.arguments) {
      EXPECT_THAT(got->logged_game_args, Contains("token:***:" + hex));
      EXPECT_THAT(got->logged_game_args, Not(Contains(session)));
    }
  }
}

// The index id becomes a directory name below assets/virtual, and "../x" would lead out of it. In
// contrast to a bad logging file id, which merely drops its option, this fails the build, with the
// id quoted in the message.
TEST_F(LaunchCommandTest, AnAssetIndexIdThatIsNoPlainNameNamesNoAssetDirectory) {
  client_jar("1.21");
  metadata.versions = {vanilla("1.21", {}, {plain({"${game_assets}"}), {}})};
  metadata.versions[0].asset_index->id = "../x";
  auto got = build();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(),
            "failed while processing instance metadata: failed while processing asset metadata: "
            "asset index id is not a plain file name: \"../x\"");
}

// Paths are byte strings on Linux, while arguments are expected as UTF-8 text. Each invalid byte
// turns into U+FFFD in the argument, but the existence check uses the real path: the jar is
// created under the raw name and the build succeeds.
TEST_F(LaunchCommandTest, PathTextsReplaceBytesThatAreNotUtf8) {
  // Set before `client_jar`, which places the jar below this directory.
  data = dir / "data\xff";
  metadata.versions = {
      vanilla("1.21", {}, {plain({"${game_directory}"}), plain({"${classpath}"})})};
  client_jar("1.21");
  // This directory is not created; the build turns it into text without looking for it.
  game = dir / "g\xfe";
  auto got = build();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->jvm_args.back(), (dir / "data\uFFFD" / "versions" / "1.21" / "1.21.jar").string());
  EXPECT_THAT(got->game_args, ElementsAre((dir / "g\uFFFD").string()));
}

}  // namespace
}  // namespace korvel
