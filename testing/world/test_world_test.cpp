// The test world itself: everything its metadata names is served by it with
// the size and SHA-1 it states, its vendor, loaders, update server and
// sign-in services answer as the launcher expects, and a development run
// pointed at it finds each of them there.

#include "testing/world/test_world.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "auth/flow.hpp"
#include "backend/launcher_settings.hpp"
#include "backend/update.hpp"
#include "backend/world_services.hpp"
#include "generate/endpoints.hpp"
#include "instance/assets.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/manifest.hpp"
#include "testing/auth/auth_test_support.hpp"
#include "testing/auth/elyby_server.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"
#include "utils/http.hpp"
#include "utils/java.hpp"
#include "utils/java_download.hpp"
#include "utils/platform/process.hpp"
#include "utils/runtime.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Checks the generated test world from the outside, over HTTP, as a launcher would meet it. Each
// test gets a world of its own, reads an entry document through `get`, and follows the URLs found
// there down to the single files, whose size and SHA-1 `expect_download` holds against what the
// metadata states. Later tests hand the world's endpoints to the real runtime download and sign-in
// flows, and compare them with the options that a development run derives from the base URL alone.
// `get` also fails a test when a URL leads away from the world's host or port, so a link to an
// outside service shows up wherever it is followed.
class TestWorldTest : public ::testing::Test {
 protected:
  void SetUp() override { world = std::make_unique<testing::TestWorld>(); }

  // GETs `url` from the world; its body, or the failure.
  std::string get(const Url& url) {
    // These checks do not stop the test: a URL that leads elsewhere is reported and still fetched,
    // so one run lists all the wrong links it meets.
    EXPECT_EQ(url.host(), "127.0.0.1") << url.as_str();
    EXPECT_EQ(url.port(), world->server().port()) << url.as_str();
    auto r = block_on(client.get(url));
    // A transport failure is returned as text in place of a body. The caller's hash, parse or
    // search then fails on it, and where the body is printed the reason is seen.
    if (!r) return "<" + r.error().display() + ">";
    EXPECT_EQ(r->status, 200) << url.as_str();
    return r->body;
  }
  // Both checks are made on the bytes received, and `what` names the file, since one test calls
  // this for very many of them.
  void expect_download(const Download& d, std::string_view what) {
    std::string body = get(d.url);
    EXPECT_EQ(body.size(), d.size) << what;
    EXPECT_EQ(sha1_hex_of(body), d.sha1) << what;
  }

  std::unique_ptr<testing::TestWorld> world;
  HttpClient client;
};

// Walks from the manifest to the instances' metadata and on to every file that metadata names.
// Optional parts are skipped when absent, because not every version has a client jar, classifiers,
// a logging file or an asset index.
TEST_F(TestWorldTest, EverythingTheBackendPublishesIsServedAsStated) {
  auto manifest = parse_instance_manifest_json(get(world->manifest()));
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->instances.size(), 3u);
  for (const auto& entry : manifest->instances) {
    SCOPED_TRACE(entry.id);
    std::string meta_bytes = get(entry.url);
    // The hash is taken over the raw text as served. Parsing and writing it again could change the
    // bytes and hide a mismatch.
    EXPECT_EQ(sha1_hex_of(meta_bytes), entry.sha1);
    auto meta = parse_instance_metadata_json(meta_bytes);
    ASSERT_TRUE(meta) << meta.error().display();
    // Comparing the whole parsed record with the one the world keeps covers the fields that the
    // walk below never looks at.
    EXPECT_EQ(*meta, world->metadata(entry.id));
    EXPECT_EQ(meta->auth_backend, entry.auth_backend);
    for (const auto& v : meta->versions) {
      if (v.downloads && v.downloads->client) expect_download(*v.downloads->client, v.id);
      for (const auto& lib : v.libraries) {
        if (!lib.downloads) continue;
        if (lib.downloads->artifact) expect_download(*lib.downloads->artifact, lib.name);
        if (lib.downloads->classifiers) {
          // The classifier is added to the library's name, so that a failure tells apart the
          // several jars one library can have.
          for (const auto& [c, d] : *lib.downloads->classifiers) expect_download(d, lib.name + c);
        }
      }
      if (v.logging && v.logging->client) {
        const auto& f = v.logging->client->file;
        expect_download(Download{f.sha1, f.url, f.size}, f.id);
      }
      if (v.asset_index) {
        std::string index = get(v.asset_index->url);
        EXPECT_EQ(sha1_hex_of(index), v.asset_index->sha1);
        auto assets = json_read<AssetsMetadata>(index);
        ASSERT_TRUE(assets);
        EXPECT_EQ(assets->objects.size(), world->asset_count(v.asset_index->id));
        for (const auto& [name, o] : assets->objects) {
          // An asset index gives only a hash and a size for an object. The URL is derived from the
          // hash and joined to the instance's own resources base, so this checks that base too.
          auto url = meta->resources_url_base.join(asset_object_url_ref(o.hash));
          ASSERT_TRUE(url);
          expect_download(Download{o.hash, *url, *o.size}, name);
        }
      }
    }
    for (const auto& mod : meta->mod_entries) {
      expect_download(Download{mod.object.sha1, mod.object.url, mod.object.size}, mod.mod_id);
    }
    for (const auto& rule : meta->content_rules) {
      // Both kinds of rule are brought to one list: a file rule gives at most one object, a
      // directory rule gives its whole list, and a rule without objects leaves nothing to fetch.
      std::vector<Object> objects;
      if (auto* f = std::get_if<FileRule>(&rule.kind); f && f->object)
        objects.push_back(*f->object);
      if (auto* d = std::get_if<DirectoryRule>(&rule.kind)) objects = d->objects;
      for (const auto& o : objects) expect_download(Download{o.sha1, o.url, o.size}, o.path);
    }
    expect_download(*meta->authlib_injector.downloads->artifact, "authlib-injector");
  }
}

TEST_F(TestWorldTest, TheVendorsManifestAndLoaderListsPointBackAtTheWorld) {
  auto endpoints = world->endpoints();
  auto vanilla = parse_vanilla_manifest_json(get(endpoints.version_manifest));
  ASSERT_TRUE(vanilla);
  ASSERT_FALSE(vanilla->versions.empty());
  for (const auto& v : vanilla->versions) {
    SCOPED_TRACE(v.id);
    std::string doc = get(v.url);
    EXPECT_EQ(sha1_hex_of(doc), v.sha1);
    auto parsed = parse_version_metadata_json(doc);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->id, v.id);
    // The text is searched as a whole, so a vendor address is found even in a field that the
    // parser ignores.
    EXPECT_EQ(doc.find("mojang.com"), std::string::npos);
    EXPECT_EQ(doc.find("minecraft.net"), std::string::npos);
    std::string fabric = get(*endpoints.fabric_meta.join(v.id));
    EXPECT_NE(fabric.find("\"version\":\"0.15.11\""), std::string::npos) << fabric;
    std::string profile = get(*endpoints.fabric_meta.join(v.id + "/0.15.11/profile/json"));
    EXPECT_NE(profile.find("\"inheritsFrom\":\"" + v.id + "\""), std::string::npos) << profile;
  }
  // Forge's versions carry the game version in front, as in 1.20.1-47.2.0, while NeoForge's list
  // below has the loader version alone, 21.4.136.
  EXPECT_NE(get(*endpoints.forge_files.join("net/minecraftforge/forge/maven-metadata.json"))
                .find("1.20.1-47.2.0"),
            std::string::npos);
  EXPECT_NE(
      get(*endpoints.neoforge_maven.join("releases/net/neoforged/neoforge/maven-metadata.xml"))
          .find("<version>21.4.136</version>"),
      std::string::npos);
#ifdef KORVEL_FAKE_INSTALLER_JAR
  for (const std::string path :
       {"net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar",
        "releases/net/neoforged/neoforge/21.4.136/neoforge-21.4.136-installer.jar"}) {
    // The path's first directory picks the repository: the NeoForge path begins with "releases",
    // the Forge path does not.
    const Url& repo =
        path.starts_with("releases") ? endpoints.neoforge_maven : endpoints.forge_maven;
    std::string jar = get(*repo.join(path));
    EXPECT_FALSE(jar.empty()) << path;
    // The checksum file must hold the bare digest: this is an exact comparison, so even a newline
    // at its end would fail it.
    EXPECT_EQ(get(*repo.join(path + ".sha1")), sha1_hex_of(jar)) << path;
  }
#endif
  EXPECT_EQ(get(world->update_config().version_url()), world->update_config().version + "\n");
}

TEST_F(TestWorldTest, ARuntimeFromTheVendorReportsItsVersionAndRunsTheMachinesJava) {
  testing::TempDir data;
  // Java 8 reports itself in the old form, 1.8.0_412 for major 8, and later ones begin with the
  // major, so the two rows cover both ways of reading a version.
  for (const auto& [major, reported] :
       std::vector<std::pair<std::string, std::string>>{{"8", "1.8.0_412"}, {"21", "21.0.3"}}) {
    SCOPED_TRACE(major);
    auto installed = block_on(download_vendor_java_runtime(
        client, world->java_vendor_base(), major, data.path(), std::nullopt, std::nullopt));
    ASSERT_TRUE(installed) << installed.error().display();
    EXPECT_EQ(installed->version, reported);
    // Anything but the version probe reaches the machine's own JDK.
    platform::ProcessSpec spec;
    spec.program = installed->path;
    // The extra property makes this differ from a plain version probe. The output must then have a
    // version line, but not the version the runtime reported when it was installed.
    spec.args = {"-Dworld=1", "-version"};
    auto run = block_on(platform::run_capture(spec, std::chrono::seconds(60)));
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(run->status.code, 0);
    EXPECT_EQ(run->stderr_text.find(reported), std::string::npos) << run->stderr_text;
    EXPECT_NE(run->stderr_text.find("version \""), std::string::npos) << run->stderr_text;
  }
  HttpClient http;
  auto row = find_java_package_platform("linux", "x64", "tar.gz");
  ASSERT_TRUE(row);
  // The vendor has no Java 11 here. The query itself must succeed and hold nothing, which is a
  // different outcome from a failed request.
  auto none = block_on(query_java_package(http, world->java_vendor_base(), "11", *row));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(TestWorldTest, ElyByAndTelegramSignInsSucceedAgainstIt) {
  auto services = world->auth_services();
  // Bounds the wait for the browser's callback, so a sign-in that never comes back fails the test
  // instead of hanging it.
  services.elyby_callback_wait = std::chrono::seconds(20);
  HttpClient http;
  struct Case {
    std::string name;
    AuthProviderConfig provider;
    std::string token;
    std::string player;
  };
  // The providers have different tokens and players, so an answer from the wrong service cannot
  // pass.
  const Case cases[] = {
      {"Ely.by", AuthProviderConfig::ely_by("world", "world-secret"), "ely-token", "Alex"},
      {"Telegram", world->telegram_provider(), "tg-token", "Steve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prompt = std::make_shared<testing::RecordingPrompt>();
    auto result = block_on(
        run_auth_flow_with(build_auth_provider(c.provider, services), http, prompt, std::nullopt));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->access_token, c.token);
    EXPECT_EQ(result->user_info.username, c.player);
  }
}

TEST_F(TestWorldTest, ADevelopmentRunNamingTheWorldFindsEveryServiceTheTestsUseThere) {
  const std::string base = world->base_url();
  // The variables are looked up through this function, so the test leaves the process environment
  // alone. Names other than these two read as unset.
  auto named = development_world([&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == kDevRunEnv) return "1";
    if (std::string_view(name) == kWorldEnv) return base;
    return std::nullopt;
  });
  // Two layers are checked: the outer one fails when the settings are refused, the inner one is
  // empty when no world is named.
  ASSERT_TRUE(named) << named.error();
  ASSERT_TRUE(*named);
  BackendOptions options;
  point_at_world(options, **named);

  EXPECT_EQ(options.endpoints, world->endpoints());
  EXPECT_EQ(options.java_vendor_base, world->java_vendor_base());
  const AuthServices tests = world->auth_services();
  const AuthServices& run = options.auth_services;
  // The addresses are compared one by one through member pointers, as the services also carry
  // things that are not addresses, such as the callback wait. A new address has to be added to
  // this list to be covered.
  for (auto member : {&AuthServices::microsoft_device_code_url, &AuthServices::microsoft_token_url,
                      &AuthServices::xbox_user_auth_url, &AuthServices::xsts_authorize_url,
                      &AuthServices::game_login_url, &AuthServices::game_profile_url,
                      &AuthServices::elyby_authorize_url, &AuthServices::elyby_token_url,
                      &AuthServices::elyby_info_url, &AuthServices::elyby_success_url}) {
    EXPECT_EQ(run.*member, tests.*member) << (run.*member).as_str();
  }
  // A new data directory lists the world's backend.
  EXPECT_EQ(default_settings(options.launcher_server_base).backend_urls,
            std::vector<Url>{world->manifest()});
  // The agent served is the one the generated record names.
  const auto& agent = options.endpoints.authlib_injector_jar;
  ASSERT_TRUE(options.endpoints.authlib_injector_check);
  std::string jar = get(agent);
  EXPECT_EQ(sha1_hex_of(jar), options.endpoints.authlib_injector_check->sha1);
  EXPECT_EQ(jar.size(), options.endpoints.authlib_injector_check->size);
}

// The sign-ins as a person meets them in a development run: Microsoft's
// code is granted at the second poll, and Ely.by's page, opened in a
// browser, sends it back to the launcher signed in.
TEST_F(TestWorldTest, MicrosoftAndElyBySignInsOfADevelopmentRunSucceedAtTheWorld) {
  BackendOptions options;
  point_at_world(options, *Url::parse(world->base_url()));
  AuthServices services = options.auth_services;
  services.clock = std::make_shared<testing::FakeClock>();
  services.elyby_callback_wait = std::chrono::seconds(20);
  std::vector<std::string> opened;
  std::thread browser;
  services.open_url = [&](const Url& link) {
    opened.push_back(link.as_str());
    // Only a link that names a redirect is followed, which is Ely.by's. Microsoft's page is
    // recorded and left unopened, since that flow polls for its grant.
    if (link.as_str().find("redirect_uri=") == std::string::npos) return true;
    // The page is fetched on a thread of its own because the flow is still inside this call and
    // has yet to take the callback. The link is captured by value, as the reference may not
    // outlive the call.
    browser = std::thread([link] {
      HttpClient http;
      (void)block_on(http.get(link));
    });
    return true;
  };
  HttpClient http;
  struct Case {
    std::string name;
    AuthProviderConfig provider;
    std::string player;
  };
  const Case cases[] = {
      {"Microsoft", AuthProviderConfig::microsoft(), "Notch"},
      {"Ely.by", AuthProviderConfig::ely_by("world", "world-secret"), "Alex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prompt = std::make_shared<testing::RecordingPrompt>();
    auto result = block_on(
        run_auth_flow_with(build_auth_provider(c.provider, services), http, prompt, std::nullopt));
    // Joined before the assertion below, which can leave the test: destroying a thread that is
    // still joinable ends the whole process.
    if (browser.joinable()) browser.join();
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->user_info.username, c.player);
  }
  // One link per sign-in, in the order of the cases, so the first is Microsoft's.
  ASSERT_EQ(opened.size(), 2u);
  // The code's page is the world's own, where a person reads what to do.
  EXPECT_EQ(opened[0], world->server().url("/microsoft/link") + "?otc=WORLD+42");
  EXPECT_NE(get(*Url::parse(opened[0])).find("back to the launcher"), std::string::npos);
  // One request for the poll that is put off and one for the poll that is granted. The count
  // starts at zero because the world is new for this test.
  EXPECT_EQ(world->server().request_count("/oauth20_token.srf"), 2u);
  // The world's Ely.by exchanged the code its page handed out.
  auto exchanges = world->elyby().exchanged();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_NE(exchanges[0].find("code=world"), std::string::npos) << exchanges[0];
}

}  // namespace
}  // namespace korvel
