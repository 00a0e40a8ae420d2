/*
 * Drives the Fabric and Forge loader steps against a local HTTP server with canned responses. The
 * table tests set up a fresh server and log capture for each case, run one step to completion and
 * compare the outcome, the requests and the log lines. The later Forge tests build a work
 * directory that looks already installed, so the step goes through version lookup, profile reading
 * and collection of extra libraries without running an installer. They share the endpoint fixture
 * and the file helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "generate/forge_libraries.hpp"
#include "generate/loader/fabric.hpp"
#include "generate/loader/forge.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// The same profile answers each profile request here, so a success shows its id even when the case
// asks for another game version, as "1.20 pre" does.
constexpr std::string_view kProfile =
    R"({"id":"fabric-loader-0.15.0-1.20.1","inheritsFrom":"1.20.1","mainClass":"net.fabricmc.Knot","libraries":[{"name":"net.fabricmc:fabric-loader:0.15.0"}]})";

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FabricStepTest, Cases) {
  // In the first case 0.15.0 is served ahead of 0.16.0 and must be chosen, which shows that the
  // step takes the first entry and does not compare versions.
  const struct {
    std::string name;
    std::string game;
    std::optional<std::string> loader;
    // Paths are written decoded, so the case with a blank registers "1.20 pre" although the client
    // sends the blank percent-encoded. An unlisted path has no canned answer.
    std::map<std::string, testing::CannedResponse> served;
    // Compared as a prefix, so an error text may go on after the part given here.
    std::string outcome;  // the profile id, or the error text
    // Expected count for each path; 0 states that the path must not be requested, and paths left
    // out are not checked.
    std::map<std::string, size_t> requests;
    std::string first_line;
  } cases[] = {
      {"newest as served, no sorting",
       "1.20.1",
       std::nullopt,
       {{"/v2/versions/loader/1.20.1",
         {200, R"([{"loader":{"version":"0.15.0"}},{"loader":{"version":"0.16.0"}}])"}},
        {"/v2/versions/loader/1.20.1/0.15.0/profile/json", {200, std::string(kProfile)}}},
       "fabric-loader-0.15.0-1.20.1",
       {{"/v2/versions/loader/1.20.1", 1}, {"/v2/versions/loader/1.20.1/0.15.0/profile/json", 1}},
       "Generating Fabric <auto>, minecraft version 1.20.1"},
      {"a given version fetches the profile only",
       "1.20.1",
       "0.15.0",
       {{"/v2/versions/loader/1.20.1/0.15.0/profile/json", {200, std::string(kProfile)}}},
       "fabric-loader-0.15.0-1.20.1",
       {{"/v2/versions/loader/1.20.1", 0}, {"/v2/versions/loader/1.20.1/0.15.0/profile/json", 1}},
       "Generating Fabric 0.15.0, minecraft version 1.20.1"},
      {"an empty list",
       "1.20.1",
       std::nullopt,
       {{"/v2/versions/loader/1.20.1", {200, "[]"}}},
       "no Fabric versions found for game version 1.20.1",
       {{"/v2/versions/loader/1.20.1", 1}},
       "Generating Fabric <auto>, minecraft version 1.20.1"},
      {"a blank in the game version is encoded",
       "1.20 pre",
       std::nullopt,
       {{"/v2/versions/loader/1.20 pre", {200, R"([{"loader":{"version":"0.15.0"}}])"}},
        {"/v2/versions/loader/1.20 pre/0.15.0/profile/json", {200, std::string(kProfile)}}},
       "fabric-loader-0.15.0-1.20.1",
       {{"/v2/versions/loader/1.20 pre", 1}},
       "Generating Fabric <auto>, minecraft version 1.20 pre"},
      {"a list that does not read",
       "1.20.1",
       std::nullopt,
       {{"/v2/versions/loader/1.20.1", {200, R"([{"loader":{}}])"}}},
       "network request failed while fetching Fabric metadata: error decoding response body: "
       "missing field `version`",
       {},
       ""},
      {"a profile with an error status",
       "1.20.1",
       "0.15.0",
       {{"/v2/versions/loader/1.20.1/0.15.0/profile/json", {500, "no"}}},
       "network request failed while fetching Fabric metadata: HTTP status 500",
       {},
       ""},
      {"a loader version that is not one segment",
       "1.20.1",
       "../x",
       {},
       "invalid Fabric version text: unsafe path \"../x\": parent directory component",
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HttpTestServer server;
    for (const auto& [path, response] : c.served) server.set_response(path, response);
    // The capture has to exist before the step runs, or its first lines would be lost.
    testing::LogCapture logs;
    auto profile = block_on(
        fabric_loader_step(HttpClient(), server.url_of("/v2/versions/loader/"), c.game, c.loader));
    const std::string outcome = profile ? profile->id : profile.error().display();
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
    for (const auto& [path, n] : c.requests) EXPECT_EQ(server.request_count(path), n) << path;
    auto lines = logs.messages("generate::loader::fabric");
    if (!c.first_line.empty()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), c.first_line);
    }
    if (profile) {
      // Each case that succeeds ends up with loader 0.15.0, so the version can be fixed here.
      EXPECT_EQ(lines.back(), "Fabric \"0.15.0\" generated");
      if (!c.loader) {
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Loader version not specified, using latest version: 0.15.0"),
                  lines.end());
      }
    }
  }
}

// Points four hosts at one local server, so a test tells them apart by path alone. Fields not
// assigned in the constructor keep their production values.
struct ForgeHosts {
  ForgeHosts() {
    endpoints.forge_files = server.url_of("/");
    endpoints.forge_maven = server.url_of("/");
    endpoints.neoforge_maven = server.url_of("/");
    endpoints.java_vendor = server.url_of("/");
  }
  testing::HttpTestServer server;
  GenerateEndpoints endpoints = GenerateEndpoints::production();
};

constexpr std::string_view kPromotions = "/net/minecraftforge/forge/promotions_slim.json";
constexpr std::string_view kForgeMetadata = "/net/minecraftforge/forge/maven-metadata.json";
constexpr std::string_view kNeoMetadata = "/releases/net/neoforged/neoforge/maven-metadata.xml";
// The newest 21.1 build stands in the middle and 21.0.3 last, so taking the last entry without
// matching the game would fail the latest case.
constexpr std::string_view kNeoXml =
    "<metadata><versioning><versions><version>21.1.1</version><version>21.1.9</version>"
    "<version>21.0.3</version></versions></versioning></metadata>";

TEST(ForgeStepTest, VersionResolution) {
  // Forge lists full versions, game and build joined by '-', while the step returns the build
  // alone: "1.20.1-47.2.0" becomes "47.2.0".
  const std::string metadata = R"({"1.20.1":["1.20.1-47.1.0","1.20.1-47.2.0"]})";
  const struct {
    std::string name;
    ForgeLoaderKind kind;
    std::string game;
    // Forge accepts the short "47.1.0" and the full "1.20.1-47.2.0"; both are checked against the
    // listed versions.
    std::optional<std::string> requested;
    // Leaving the Maven metadata out of the case without a recommended promotion shows that the
    // lookup fails before that document is needed.
    std::map<std::string, testing::CannedResponse> served;
    // When there is no default to be found, the error names "recommended" or "neoforge:latest",
    // while the log line says "default". The error also says "Forge version" for both kinds, where
    // the log uses the loader's own name.
    std::string outcome;  // the version, or the error text
    // Compared whole and in order. The cases with refused metadata expect no line, so the note
    // about an unset version must come after a successful read.
    std::vector<std::string> lines;
  } cases[] = {
      {"Forge recommended",
       ForgeLoaderKind::Forge,
       "1.20.1",
       std::nullopt,
       {{std::string(kPromotions), {200, R"({"promos":{"1.20.1-recommended":"47.2.0"}})"}},
        {std::string(kForgeMetadata), {200, metadata}}},
       "47.2.0",
       {"Version not set, using \"recommended\""}},
      {"Forge listed short",
       ForgeLoaderKind::Forge,
       "1.20.1",
       "47.1.0",
       {{std::string(kForgeMetadata), {200, metadata}}},
       "47.1.0",
       {}},
      {"Forge typed in full is stripped",
       ForgeLoaderKind::Forge,
       "1.20.1",
       "1.20.1-47.2.0",
       {{std::string(kForgeMetadata), {200, metadata}}},
       "47.2.0",
       {}},
      {"Forge not listed",
       ForgeLoaderKind::Forge,
       "1.20.1",
       "47.9.9",
       {{std::string(kForgeMetadata), {200, metadata}}},
       "failed to resolve loader version: Forge version 47.9.9 not found for minecraft 1.20.1",
       {"Forge version 47.9.9 not found for minecraft 1.20.1"}},
      {"Forge without a recommended promotion",
       ForgeLoaderKind::Forge,
       "1.20.1",
       std::nullopt,
       {{std::string(kPromotions), {200, R"({"promos":{"1.20.1-latest":"47.2.0"}})"}}},
       "failed to resolve loader version: Forge version recommended not found for minecraft 1.20.1",
       {"Version not set, using \"recommended\"",
        "Forge version default not found for minecraft 1.20.1"}},
      {"Forge recommended but not listed",
       ForgeLoaderKind::Forge,
       "1.20.1",
       std::nullopt,
       {{std::string(kPromotions), {200, R"({"promos":{"1.20.1-recommended":"47.0.1"}})"}},
        {std::string(kForgeMetadata), {200, metadata}}},
       "failed to resolve loader version: Forge version 47.0.1 not found for minecraft 1.20.1",
       {"Version not set, using \"recommended\"",
        "Forge version default not found for minecraft 1.20.1"}},
      {"Forge promotions refused",
       ForgeLoaderKind::Forge,
       "1.20.1",
       std::nullopt,
       {{std::string(kPromotions), {200, R"({"promo":{}})"}}},
       "failed to fetch Forge promotions metadata: network request failed while fetching Forge "
       "promotions metadata: error decoding response body: missing field `promos`",
       {}},
      {"NeoForge latest",
       ForgeLoaderKind::Neoforge,
       "1.21.1",
       std::nullopt,
       {{std::string(kNeoMetadata), {200, std::string(kNeoXml)}}},
       "21.1.9",
       {"Version not set, using latest"}},
      {"NeoForge with nothing for the game",
       ForgeLoaderKind::Neoforge,
       "1.20.1",
       std::nullopt,
       {{std::string(kNeoMetadata), {200, std::string(kNeoXml)}}},
       "failed to resolve loader version: Forge version neoforge:latest not found for minecraft "
       "1.20.1",
       {"Version not set, using latest",
        "Neoforge version default not found for minecraft 1.20.1"}},
      {"NeoForge requested and listed",
       ForgeLoaderKind::Neoforge,
       "1.21.1",
       "21.1.1",
       {{std::string(kNeoMetadata), {200, std::string(kNeoXml)}}},
       "21.1.1",
       {}},
      {"NeoForge requested, not listed",
       ForgeLoaderKind::Neoforge,
       "1.21.1",
       "21.1.5",
       {{std::string(kNeoMetadata), {200, std::string(kNeoXml)}}},
       "failed to resolve loader version: Forge version 21.1.5 not found for minecraft 1.21.1",
       {"Neoforge version 21.1.5 not found for minecraft 1.21.1"}},
      {"NeoForge metadata refused",
       ForgeLoaderKind::Neoforge,
       "1.21.1",
       std::nullopt,
       {{std::string(kNeoMetadata), {200, "<metadata/>"}}},
       "failed to fetch Neoforge maven metadata: failed to parse Neoforge maven metadata XML: "
       "Custom: missing field `versioning`",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgeHosts hosts;
    for (const auto& [path, response] : c.served) hosts.server.set_response(path, response);
    testing::LogCapture logs;
    auto version = block_on(
        resolve_forge_loader_version(HttpClient(), hosts.endpoints, c.kind, c.game, c.requested));
    const std::string outcome = version ? *version : version.error().display();
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
    EXPECT_EQ(logs.messages("generate::loader::forge"), c.lines);
    // Promotions are read just for Forge with no version requested. A requested version and
    // NeoForge must not touch them, whatever the outcome.
    EXPECT_EQ(hosts.server.request_count(kPromotions),
              c.requested ? 0u : (c.kind == ForgeLoaderKind::Forge ? 1u : 0u));
  }
}

// A work directory that an earlier run completed.
void installed_work_dir(const fs::path& work_dir, const std::string& id,
                        const std::vector<std::string>& libraries,
                        const std::string& version_libraries) {
  write(work_dir / "forge.lock", "");
  // The id under `lastVersionId` also names the directory and the file below `versions`, so the
  // profile leads to the version that is written next.
  write(work_dir / "launcher_profiles.json",
        R"({"profiles":{"forge":{"lastVersionId":")" + id + R"("}}})");
  // `version_libraries` is spliced in as raw JSON: it must hold comma-separated objects, or be
  // empty for an empty array.
  write(work_dir / "versions" / id / (id + ".json"),
        R"({"id":")" + id + R"(","inheritsFrom":"1.20.1","mainClass":"x","libraries":[)" +
            version_libraries + "]}");
  // Each file holds its own path, so no two have the same content. With no libraries the directory
  // is not created at all.
  for (const auto& lib : libraries) write(work_dir / "libraries" / lib, "jar " + lib);
}

TEST(ForgeStepTest, InstalledVersionAndExtraLibraries) {
  testing::TempDir data;
  ForgeHosts hosts;
  hosts.server.set_response(std::string(kForgeMetadata), {200, R"({"1.20.1":["1.20.1-47.2.0"]})"});
  // The full version text is stripped, so the completed work directory is found.
  const fs::path work_dir = data / ".forge" / "1.20.1-47.2.0";
  // Four files but two extras are expected: notes.txt is not a jar, and the Forge jar is already
  // named in the version's library list.
  installed_work_dir(work_dir, "1.20.1-forge-47.2.0",
                     {"com/example/lib/1.0/lib-1.0-natives-windows.jar",
                      "com/example/lib/1.0/lib-1.0.jar", "com/example/lib/1.0/notes.txt",
                      "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0.jar"},
                     R"({"name":"net.minecraftforge:forge:1.20.1-47.2.0"})");
  VersionMetadata vanilla;
  vanilla.id = "1.20.1";
  vanilla.java_version = JavaVersion{17};

  testing::LogCapture logs;
  auto step = block_on(forge_loader_step(HttpClient(), hosts.endpoints, ForgeLoaderKind::Forge,
                                         vanilla, "1.20.1-47.2.0", data.path(), data.path()));
  ASSERT_TRUE(step) << step.error().display();
  EXPECT_EQ(step->version.id, "1.20.1-forge-47.2.0");
  EXPECT_EQ(step->libraries_dir, work_dir / "libraries");

  // Directory order is not specified, so a copy is sorted before comparing. '-' sorts before '.',
  // which puts the natives jar first.
  std::vector<fs::path> extra = step->extra_files;
  std::sort(extra.begin(), extra.end());
  const fs::path natives = work_dir / "libraries/com/example/lib/1.0/lib-1.0-natives-windows.jar";
  const fs::path plain = work_dir / "libraries/com/example/lib/1.0/lib-1.0.jar";
  EXPECT_EQ(extra, (std::vector<fs::path>{natives, plain}));
  std::vector<CopyTask> copies = step->copy_tasks;
  std::sort(copies.begin(), copies.end(),
            [](const CopyTask& a, const CopyTask& b) { return a.source < b.source; });
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].source, natives);
  // The path below `libraries` is kept, with the work directory exchanged for the data directory.
  EXPECT_EQ(copies[0].target, data / "libraries/com/example/lib/1.0/lib-1.0-natives-windows.jar");
  EXPECT_EQ(copies[1].target, data / "libraries/com/example/lib/1.0/lib-1.0.jar");

  auto lines = logs.messages("generate::loader::forge");
  for (std::string_view line :
       {"Generating Forge 1.20.1-47.2.0, minecraft version 1.20.1", "Using Forge version 47.2.0",
        "Forge 47.2.0 already present, skipping installation", "Reading forge version metadata",
        "Found 2 extra Forge libs", "Forge 47.2.0 for 1.20.1 generated"}) {
    // The lines are looked up without regard to order. The first one shows the version as typed,
    // later ones the stripped 47.2.0.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  // A requested version needs no promotions, and a finished work directory needs no installer or
  // Java download.
  EXPECT_EQ(hosts.server.total_requests(), 1u);  // the Maven metadata only

  // Publishing: the extra files become library records.
  auto records = block_on(extra_forge_libraries(step->libraries_dir, step->extra_files,
                                                library_name_set({vanilla, step->version}),
                                                *Url::parse("https://host/inst/")));
  ASSERT_TRUE(records) << records.error().display();
  std::vector<std::string> names;
  for (const auto& r : *records) names.push_back(r.name);
  std::sort(names.begin(), names.end());
  // The names are rebuilt from the paths: the classifier in lib-1.0-natives-windows.jar becomes
  // the two parts `natives` and `windows`.
  EXPECT_EQ(names, (std::vector<std::string>{"com.example:lib:1.0",
                                             "com.example:lib:1.0:natives:windows"}));
}

TEST(ForgeStepTest, WithoutLibrariesDirectory) {
  testing::TempDir data;
  ForgeHosts hosts;
  // With no version requested, 21.1.9 is the latest for 1.21.1, which fixes the name of the work
  // directory prepared next.
  hosts.server.set_response(std::string(kNeoMetadata), {200, std::string(kNeoXml)});
  installed_work_dir(data / ".neoforge" / "1.21.1-21.1.9", "neoforge-21.1.9", {}, "");
  // With an empty list the helper creates no such directory, and removing a missing path is no
  // error; the call makes the precondition certain.
  fs::remove_all(data / ".neoforge" / "1.21.1-21.1.9" / "libraries");
  VersionMetadata vanilla;
  vanilla.id = "1.21.1";
  testing::LogCapture logs;
  auto step = block_on(forge_loader_step(HttpClient(), hosts.endpoints, ForgeLoaderKind::Neoforge,
                                         vanilla, std::nullopt, data.path(), data.path()));
  ASSERT_TRUE(step) << step.error().display();
  EXPECT_EQ(step->version.id, "neoforge-21.1.9");
  // A missing libraries directory counts as no extras and does not fail the step.
  EXPECT_TRUE(step->extra_files.empty());
  EXPECT_TRUE(logs.contains("Found 0 extra Neoforge libs"));
  EXPECT_TRUE(logs.contains("Generating Neoforge <auto>, minecraft version 1.21.1"));
}

}  // namespace
}  // namespace korvel
