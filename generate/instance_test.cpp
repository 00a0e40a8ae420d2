/*
 * Runs generate_instance to completion against a local HTTP server and a temporary data directory,
 * then checks the returned metadata, the file tasks, the files left on disk and the requests made.
 * Hosts prepares that world: its constructor serves an asset index, the version documents and a
 * manifest, and points the endpoints at the server. A test adds further responses, adjusts the
 * result of spec() and hands it to generate(). The hashes are chained, manifest to version
 * document to asset index, so a text has to be final before the one that names it is built.
 */
#include "generate/instance.hpp"

#include <gtest/gtest.h>

#include "instance/library_paths.hpp"
#include "instance/overrides.hpp"
#include "testing/fake_installer.hpp"
#include "testing/files.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"
#include "utils/read_file.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Shared by the endpoint, the served file and the request counts, so that the three stay in step.
constexpr std::string_view kManifestPath = "/mc/game/version_manifest_v2.json";
// The first two characters also name a directory: this object is expected at
// assets/objects/ab/ab12... on disk and at /res/ab/ab12... on the server.
constexpr std::string_view kObjectHash = "ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12";

// A loopback server standing in for every host, and a data directory.
struct Hosts {
  // The order of the steps matters: version_json() hashes and measures `index`, and the manifest
  // holds the SHA-1 of each version document. Building one before the text it refers to would
  // record the hash of an empty or older text.
  Hosts() {
    // The Forge and NeoForge bases are the server's root, so a test serves loader files under
    // their full paths, such as /releases/net/neoforged/neoforge/maven-metadata.xml.
    const std::string base = server.base_url() + "/";
    endpoints.version_manifest = server.url_of(kManifestPath);
    endpoints.fabric_meta = server.url_of("/v2/versions/loader/");
    endpoints.forge_files = *Url::parse(base);
    endpoints.forge_maven = *Url::parse(base);
    endpoints.neoforge_maven = *Url::parse(base);
    endpoints.asset_base = server.url_of("/res/");
    endpoints.library_base = server.url_of("/libs/");
    endpoints.authlib_injector_jar = server.url_of("/authlib.jar");
    endpoints.java_vendor = server.url_of("/");
    // A query for Java packages gets a well-formed answer that lists nothing, instead of an HTTP
    // error.
    server.set_response("/metadata/v1/zulu/packages/", {200, "[]", "application/json"});

    index =
        R"({"objects":{"icons/a.png":{"hash":")" + std::string(kObjectHash) + R"(","size":3}}})";
    server.serve_file("/idx/5.json", index);
    std::string entries;
    // Each document is kept in `versions` and served from there, so the SHA-1 in the manifest and
    // the later comparison with the stored file use the same bytes.
    for (const std::string id : {"1.20.1", "1.21.1", "24w14a"}) {
      versions[id] = version_json(id);
      server.serve_file("/v/" + id + ".json", versions[id]);
      // The comma goes in front of an entry when `entries` already has text, so the first has none
      // and the joined list is valid JSON.
      entries += std::string(entries.empty() ? "" : ",") + R"({"id":")" + id +
                 R"(","type":"release","url":")" + server.url("/v/" + id + ".json") +
                 R"(","time":"t","releaseTime":"t","sha1":")" + sha1_hex_of(versions[id]) +
                 R"(","complianceLevel":1})";
    }
    server.serve_file(
        std::string(kManifestPath),
        R"({"latest":{"release":"1.20.1","snapshot":"24w14a"},"versions":[)" + entries + "]}");
  }

  // The size and SHA-1 of the asset index are real, because publishing downloads it. The client
  // and library jars have fixed hashes and are not served here: generation has to list them
  // without fetching them.
  std::string version_json(const std::string& id) const {
    return R"({"id":")" + id +
           R"(","type":"release","mainClass":"net.minecraft.client.main.Main",)" +
           R"("assetIndex":{"id":"5","sha1":")" + sha1_hex_of(index) + R"(","size":)" +
           std::to_string(index.size()) + R"(,"totalSize":3,"url":")" + server.url("/idx/5.json") +
           R"("},"downloads":{"client":{"sha1":"0123456789abcdef0123456789abcdef01234567",)" +
           R"("size":10,"url":")" + server.url("/client.jar") +
           R"("}},"javaVersion":{"component":"java-runtime-gamma","majorVersion":17},)" +
           R"("libraries":[{"name":"com.example:lib:1.0","downloads":{"artifact":{)" +
           R"("path":"com/example/lib/1.0/lib-1.0.jar","sha1":"89abcdef0123456789abcdef0123456789abcdef",)" +
           R"("size":5,"url":")" + server.url("/maven/com/example/lib/1.0/lib-1.0.jar") +
           R"("}}}]})";
  }

  // The endpoints are copied at this call. A test that changes `endpoints` must do so before it
  // calls spec(), or the change has no effect on the generated instance.
  GenerateSpec spec(std::string version, LoaderKind loader = LoaderKind::Vanilla,
                    std::optional<std::string> loader_version = std::nullopt) const {
    GenerateSpec s;
    s.id = "pack";
    s.minecraft_version = std::move(version);
    s.loader = loader;
    s.loader_version = std::move(loader_version);
    s.endpoints = endpoints;
    return s;
  }

  // Blocks until the task has finished. The data directory serves both as the location's root and
  // as the game directory, as in local creation, and "instances/pack" agrees with the id that
  // spec() sets.
  Result<GeneratedInstance, GenerateError> generate(
      GenerateSpec s, std::optional<std::vector<ModEntry>> mods = std::nullopt) {
    return block_on(generate_instance(std::move(s), std::move(mods),
                                      GenerateLocation{data.path(), "instances/pack"}, data.path(),
                                      std::nullopt, testing::machine_java_host()));
  }

  void serve_installer(std::string_view path, const testing::InstallerProps& props) {
    std::string jar = testing::fake_installer(props);
    server.serve_file(std::string(path) + ".sha1", sha1_hex_of(jar));
    server.serve_file(std::string(path), std::move(jar));
  }

  testing::HttpTestServer server;
  // Starts from the production values; the constructor then replaces the addresses the tests rely
  // on.
  GenerateEndpoints endpoints = GenerateEndpoints::production();
  testing::TempDir data;
  std::string index;
  // The served text of each version document by version id, for comparison with what generation
  // writes to disk.
  std::map<std::string, std::string> versions;
};

// Relative to the data directory. The agent's jar is the last download task in both modes, and in
// local creation the sole one.
const fs::path kAuthlibJar = "libraries/moe/yushi/authlibinjector/1.2.8/authlibinjector-1.2.8.jar";

// Without publishing, each loader must give the vanilla version first and the loader's version
// second, with the agent's jar as the one download.
TEST(GenerateInstanceTest, LocalCreation) {
  struct Case {
    std::string name;
    LoaderKind loader;
    std::string game;
    // None leaves the choice to the generator: the first listed version for Fabric (0.15.0) and
    // the latest matching one for NeoForge (21.1.9 for game 1.21.1).
    std::optional<std::string> loader_version;
    std::string loader_id;  // the second version's id, empty for vanilla
    // How many jars from the installer's libraries directory have to be copied to the shared one.
    // Vanilla and Fabric run no installer, so they expect 0.
    size_t copies;
    bool needs_installer;
  };
  const Case cases[] = {
      {"vanilla, a loader version only warned about", LoaderKind::Vanilla, "1.20.1", "0.15.0", "",
       0, false},
      {"Fabric", LoaderKind::Fabric, "1.20.1", std::nullopt, "fabric-loader-0.15.0-1.20.1", 0,
       false},
      {"Forge", LoaderKind::Forge, "1.20.1", "47.2.0", "1.20.1-forge-47.2.0", 1, true},
      {"NeoForge", LoaderKind::NeoForge, "1.21.1", std::nullopt, "neoforge-21.1.9", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifndef KORVEL_FAKE_INSTALLER_JAR
    if (c.needs_installer) continue;
#endif
    // A new server and directory for each case, so the request counts at the end cover a single
    // generation.
    Hosts hosts;
    hosts.server.serve_file("/v2/versions/loader/1.20.1", R"([{"loader":{"version":"0.15.0"}}])");
    hosts.server.serve_file(
        "/v2/versions/loader/1.20.1/0.15.0/profile/json",
        R"({"id":"fabric-loader-0.15.0-1.20.1","inheritsFrom":"1.20.1","mainClass":"net.fabricmc.Knot","libraries":[]})");
    // The listing has the version in full, while the case asks for "47.2.0" alone. The resolver
    // has to match the two and still name the work directory 1.20.1-47.2.0.
    hosts.server.serve_file("/net/minecraftforge/forge/maven-metadata.json",
                            R"({"1.20.1":["1.20.1-47.2.0"]})");
    hosts.server.serve_file(
        "/releases/net/neoforged/neoforge/maven-metadata.xml",
        "<metadata><versioning><versions><version>21.1.9</version></versions></versioning></"
        "metadata>");
    // The installer is told to provide this jar. It has to come back as the single copy task, from
    // the work directory to the data directory's libraries.
    const std::string extra_lib = "com/example/extra/1.0/extra-1.0.jar";
    hosts.serve_installer(
        "/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar",
        {{"id", "1.20.1-forge-47.2.0"}, {"libraries", extra_lib}});
    hosts.serve_installer(
        "/releases/net/neoforged/neoforge/21.1.9/neoforge-21.1.9-installer.jar",
        {{"id", "neoforge-21.1.9"}, {"game", "1.21.1"}, {"libraries", extra_lib}});

    testing::LogCapture logs;
    auto generated = hosts.generate(hosts.spec(c.game, c.loader, c.loader_version));
    ASSERT_TRUE(generated) << generated.error().display();
    const InstanceMetadata& m = generated->metadata;
    EXPECT_EQ(m.id, "pack");
    // Asserted rather than expected, since the lines below index into the list.
    ASSERT_EQ(m.versions.size(), c.loader_id.empty() ? 1u : 2u);
    EXPECT_EQ(m.versions[0].id, c.game);
    if (!c.loader_id.empty()) {
      EXPECT_EQ(m.versions[1].id, c.loader_id);
    }
    EXPECT_TRUE(m.content_rules.empty());
    EXPECT_TRUE(m.mod_entries.empty());
    EXPECT_EQ(m.mod_sync, ModSyncSettings{});
    EXPECT_EQ(m.resources_url_base, hosts.endpoints.asset_base);
    EXPECT_TRUE(m.extra_forge_libs.empty());
    EXPECT_TRUE(m.java_runtimes.empty());
    EXPECT_TRUE(m.overrides_applied);
    EXPECT_EQ(m.authlib_injector.downloads->artifact->url, hosts.endpoints.authlib_injector_jar);
    ASSERT_EQ(generated->download_tasks.size(), 1u);
    EXPECT_EQ(generated->download_tasks[0].path, hosts.data / kAuthlibJar.string());
    EXPECT_EQ(generated->download_tasks[0].url, hosts.endpoints.authlib_injector_jar);
    EXPECT_TRUE(generated->extra_files.empty());
    ASSERT_EQ(generated->copy_tasks.size(), c.copies);
    if (c.copies) {
      EXPECT_EQ(generated->copy_tasks[0].target, hosts.data / "libraries" / extra_lib);
    }
    if (c.needs_installer) {
      // The stand-in installer ran in the loader's work directory.
      const fs::path work = c.loader == LoaderKind::Forge ? hosts.data / ".forge/1.20.1-47.2.0"
                                                          : hosts.data / ".neoforge/1.21.1-21.1.9";
      EXPECT_NE(read_text(work / "runs.log").find("args=--installClient"), std::string::npos);
    }
    // The version document is stored exactly as served, not written out again from the parsed
    // metadata.
    EXPECT_EQ(read_text(hosts.data / "versions" / c.game / (c.game + ".json")),
              hosts.versions[c.game]);
    // Comparing the two truth values checks both sides: the warning appears for vanilla and stays
    // away for the other loaders.
    EXPECT_EQ(logs.contains("Ignoring loader version for vanilla version"),
              c.loader == LoaderKind::Vanilla);
    EXPECT_FALSE(logs.contains("Ignoring content rules"));
    // Only the manifest and the version document of the vanilla part.
    EXPECT_EQ(hosts.server.request_count(kManifestPath), 1u);
    EXPECT_EQ(hosts.server.request_count("/idx/5.json"), 0u);
  }
}

TEST(GenerateInstanceTest, TableLibrariesComeFromTheLibraryServerGiven) {
  // 1.20.1's LWJGL is replaced by the built-in set, whose jars lie on the
  // vendor's library server and on other hosts.
  const Url& vendor = library_server_base_url();
  // Finds the replacement set for the LWJGL version that the match table gives for 1.20.1. The
  // test takes its expected libraries from this table, so a change to the table's content needs no
  // change here.
  const Replacement* table = nullptr;
  for (const auto& r : library_overrides().overrides) {
    if (r.version == lwjgl_version_matches().at("1.20.1")) table = &r;
  }
  ASSERT_TRUE(table);
  for (const bool injected : {true, false}) {
    SCOPED_TRACE(injected ? "a base given" : "the vendor's base");
    Hosts hosts;
    // Has to come before spec(), which copies the endpoints.
    if (!injected) hosts.endpoints.library_base = vendor;
    auto generated = hosts.generate(hosts.spec("1.20.1"));
    ASSERT_TRUE(generated) << generated.error().display();
    const auto& libraries = generated->metadata.versions.at(0).libraries;
    // The game's own library, then the set.
    ASSERT_EQ(libraries.size(), 1 + table->libraries.size());
    EXPECT_EQ(libraries[0].downloads->artifact->url.as_str(),
              hosts.server.url("/maven/com/example/lib/1.0/lib-1.0.jar"));
    // These flags show that the loop met both kinds of address. Without them the test would also
    // pass on a table whose jars all lie on one host.
    bool moved = false;
    bool elsewhere = false;
    for (size_t i = 0; i < table->libraries.size(); ++i) {
      const Library& was = table->libraries[i];
      const Library& now = libraries[i + 1];
      SCOPED_TRACE(was.name);
      ASSERT_EQ(now.name, was.name);
      // Checks that each table entry has a main artifact and no classifiers, so that comparing the
      // artifact's URL covers every address in the entry.
      ASSERT_TRUE(was.downloads && was.downloads->artifact && !was.downloads->classifiers);
      const Url& from = was.downloads->artifact->url;
      const std::string& to = now.downloads->artifact->url.as_str();
      // A vendor address keeps its path and changes its base: a path /org/x.jar becomes
      // /libs/org/x.jar on the test server. Addresses on other hosts have to stay as they are.
      if (injected && from.host() == vendor.host()) {
        EXPECT_EQ(to, hosts.server.url("/libs" + from.path()));
        moved = true;
      } else {
        EXPECT_EQ(to, from.as_str());
        // In the run with the vendor's own base, vendor addresses reach this branch too, so the
        // host is compared again before the flag is set.
        elsewhere = elsewhere || from.host() != vendor.host();
      }
      // With the old URL put back, the whole library must equal the table's entry, which shows
      // that nothing besides the URL was changed.
      Library rest = now;
      rest.downloads->artifact->url = from;
      EXPECT_EQ(rest, was);
    }
    EXPECT_EQ(moved, injected);
    EXPECT_TRUE(elsewhere);
  }
}

// Both runs use one Hosts, so the request count carries over: 0 after the first run and 1 after
// the second.
TEST(GenerateInstanceTest, VersionDocumentReuse) {
  Hosts hosts;
  const fs::path local = hosts.data / "versions/1.20.1/1.20.1.json";
  // The manifest's SHA-1: read from disk, no request.
  write_text(local, hosts.versions["1.20.1"]);
  auto same = hosts.generate(hosts.spec("1.20.1"));
  ASSERT_TRUE(same) << same.error().display();
  EXPECT_EQ(hosts.server.request_count("/v/1.20.1.json"), 0u);

  // Another SHA-1: fetched and replaced.
  write_text(local, R"({"id":"1.20.1","mainClass":"old","libraries":[]})");
  auto other = hosts.generate(hosts.spec("1.20.1"));
  ASSERT_TRUE(other) << other.error().display();
  EXPECT_EQ(hosts.server.request_count("/v/1.20.1.json"), 1u);
  EXPECT_EQ(read_text(local), hosts.versions["1.20.1"]);
  EXPECT_EQ(other->metadata.versions[0].main_class, "net.minecraft.client.main.Main");
}

// Ids are matched exactly, so "24W14A" does not find "24w14a" and a leading blank is not trimmed.
// The id "../x" is in its manifest and passes that lookup, but is refused when it would become
// part of a local path.
TEST(GenerateInstanceTest, Refusals) {
  const struct {
    std::string name;
    std::string version;
    std::optional<std::string> manifest;  // replaces the served one
    std::optional<std::string> base_url;  // publishing
    std::string error;
  } cases[] = {
      {"case differs", "24W14A", std::nullopt, std::nullopt,
       "requested minecraft version does not exist in vanilla manifest"},
      {"surrounding blanks", " 1.20.1", std::nullopt, std::nullopt,
       "requested minecraft version does not exist in vanilla manifest"},
      {"an empty manifest", "1.20.1",
       R"({"latest":{"release":"1.20.1","snapshot":"1.20.1"},"versions":[]})", std::nullopt,
       "requested minecraft version does not exist in vanilla manifest"},
      {"an id that is not one segment", "../x",
       R"({"latest":{"release":"","snapshot":""},"versions":[{"id":"../x","type":"release","url":"http://127.0.0.1:1/x.json","time":"t","releaseTime":"t","sha1":"00"}]})",
       std::nullopt,
       "failed while reading/downloading version metadata: failed to read local version metadata "
       "JSON: failed to read JSON file from disk: invalid version id \"../x\""},
      {"a manifest that does not read", "1.20.1", "{}", std::nullopt,
       "failed to fetch vanilla version manifest: "},
      {"a publishing base that is not http(s)", "1.20.1", std::nullopt, "ftp://h/pub/",
       "failed while collecting include objects: failed to build include object URL: URL scheme "
       "is not http or https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hosts hosts;
    // Serving the path again replaces the manifest that the constructor set up.
    if (c.manifest) hosts.server.serve_file(std::string(kManifestPath), *c.manifest);
    auto spec = hosts.spec(c.version);
    if (c.base_url) spec.publish = PublishOptions{*Url::parse(*c.base_url), true};
    auto generated = hosts.generate(std::move(spec));
    ASSERT_FALSE(generated);
    // Just the beginning is compared, because the text of an underlying error, such as the JSON
    // parser's, may follow. The full message is printed on a mismatch.
    EXPECT_TRUE(generated.error().display().starts_with(c.error)) << generated.error().display();
    if (c.base_url) {
      // An unusable publishing base is refused before the first request, even the one for the
      // manifest.
      EXPECT_EQ(hosts.server.total_requests(), 0u);
    }
  }
}

// Publishes one version from a source directory with one content file and one mod, and checks that
// the metadata points at the publishing base while the download tasks keep their original sources.
TEST(GenerateInstanceTest, Publishing) {
  Hosts hosts;
  testing::TempDir source;
  write_text(source / "config/a.json", "{}");
  fs::create_directories(source / "mods");
  // The mod's id is read from fabric.mod.json inside the jar, so the jar has to be a real zip. The
  // file name matters for the glob below, which limits the mod to Windows.
  testing::write_zip(source / "mods/alpha-1.0.jar",
                     {testing::zip_entry("fabric.mod.json", R"({"id":"alpha"})")});
  // Nothing is served under this base; the test just compares addresses that start with it.
  const std::string pub = hosts.server.url("/pub/");

  auto spec = hosts.spec("1.20.1");
  spec.publish = PublishOptions{*Url::parse(pub), true};
  spec.source_root = source.path();
  // The rule starts with an empty FileRule. Generation has to fill in its object, whose URL is
  // checked further down.
  spec.content_rules = {ContentRule{"config/a.json", ApplyOn::Update, std::nullopt, FileRule{}}};
  spec.mod_globs = {{"alpha*", {"windows"}}};
  spec.mod_sync.required = {"alpha"};
  testing::LogCapture logs;
  auto generated = hosts.generate(std::move(spec));
  ASSERT_TRUE(generated) << generated.error().display();
  const fs::path data = hosts.data.path();

  // Per version: objects, client, libraries; then the agent.
  std::vector<std::string> tasks;
  // Relative paths in generic form use forward slashes, so the comparisons hold on every platform.
  for (const auto& t : generated->download_tasks) {
    tasks.push_back(fs::relative(t.path, data).generic_string());
  }
  // The game version's LWJGL set follows its own library.
  ASSERT_GT(tasks.size(), 4u);
  // At least five tasks are needed for this layout: one object, the client, the game's own
  // library, one or more LWJGL jars and the agent.
  EXPECT_EQ(tasks[0], "assets/objects/ab/" + std::string(kObjectHash));
  EXPECT_EQ(tasks[1], "versions/1.20.1/1.20.1.jar");
  EXPECT_EQ(tasks[2], "libraries/com/example/lib/1.0/lib-1.0.jar");
  // Stops one short of the end, since the last task is the agent's jar and not a library of the
  // version.
  for (size_t i = 3; i + 1 < tasks.size(); ++i) {
    EXPECT_TRUE(tasks[i].starts_with("libraries/org/lwjgl/")) << tasks[i];
  }
  EXPECT_EQ(tasks.back(), kAuthlibJar.string());
  // The task downloads from the asset base given in the endpoints, not from the publishing base
  // that the metadata names.
  EXPECT_EQ(generated->download_tasks[0].url.as_str(),
            hosts.server.url("/res/ab/" + std::string(kObjectHash)));
  // The asset index was already fetched to read its objects, so it is reported as an extra file
  // and not as a download task.
  EXPECT_EQ(generated->extra_files, std::vector<fs::path>{data / "assets/indexes/5.json"});
  EXPECT_EQ(read_text(data / "assets/indexes/5.json"), hosts.index);

  const InstanceMetadata& m = generated->metadata;
  EXPECT_EQ(m.resources_url_base.as_str(), pub + "assets/objects/");
  const VersionMetadata& vanilla = m.versions.at(0);
  EXPECT_TRUE(vanilla.downloads->client->url.as_str().starts_with(pub))
      << vanilla.downloads->client->url.as_str();
  EXPECT_TRUE(vanilla.libraries.at(0).downloads->artifact->url.as_str().starts_with(pub));
  EXPECT_TRUE(logs.contains("Replacing download URLs in 1.20.1 metadata"));

  ASSERT_EQ(m.content_rules.size(), 1u);
  EXPECT_EQ(std::get<FileRule>(m.content_rules[0].kind).object->url.as_str(),
            pub + "instances/pack/minecraft/config/a.json");
  ASSERT_EQ(m.mod_entries.size(), 1u);
  EXPECT_EQ(m.mod_entries[0].mod_id, "alpha");
  EXPECT_EQ(m.mod_entries[0].os, std::vector<std::string>{"windows"});
  EXPECT_EQ(m.mod_entries[0].object.url.as_str(),
            pub + "instances/pack/minecraft/mods/alpha-1.0.jar");
  const fs::path game = data / "instances/pack/minecraft";
  // Files from the source directory are copied into the instance's minecraft directory, content
  // files before mods. Their published URLs have the same path below the base as these targets
  // have below the data directory.
  EXPECT_EQ(generated->copy_tasks,
            (std::vector<CopyTask>{{source / "config/a.json", game / "config/a.json"},
                                   {source / "mods/alpha-1.0.jar", game / "mods/alpha-1.0.jar"}}));
}

// Content rules need a source directory to be filled in from; without one they are dropped with a
// log message and generation still succeeds.
TEST(GenerateInstanceTest, PublishingWithoutSourceRoot) {
  Hosts hosts;
  auto spec = hosts.spec("1.20.1");
  // The second member turns URL replacement on. With false, the object, client and library
  // downloads are not listed and the asset index is not fetched, which leaves the agent's jar as
  // the one task.
  spec.publish = PublishOptions{hosts.server.url_of("/pub/"), false};
  spec.content_rules = {ContentRule{"config/a.json", ApplyOn::Update, std::nullopt, FileRule{}}};
  testing::LogCapture logs;
  auto generated = hosts.generate(std::move(spec));
  ASSERT_TRUE(generated) << generated.error().display();
  EXPECT_TRUE(logs.contains("Ignoring content rules, source_root is not set"));
  EXPECT_TRUE(generated->metadata.content_rules.empty());
  // Without replacing URLs the vendor's addresses and asset base stay.
  EXPECT_EQ(generated->metadata.resources_url_base, hosts.endpoints.asset_base);
  EXPECT_EQ(generated->download_tasks.size(), 1u);
  EXPECT_EQ(hosts.server.request_count("/idx/5.json"), 0u);
}

}  // namespace
}  // namespace korvel
