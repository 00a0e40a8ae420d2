// A locally created instance end to end, as the local-create job runs it:
// the generator on loopback hosts, its metadata stored as meta.json, the
// file installation and the Java step side by side, then the launch of the
// fake game on the Java found.

#include <gtest/gtest.h>

#include <filesystem>

#include "backend/install/install_files.hpp"
#include "backend/install/java_step.hpp"
#include "backend/launch/launch_job.hpp"
#include "generate/instance.hpp"
#include "testing/backend/launch_test_support.hpp"
#include "testing/http_server.hpp"
#include "testing/java_fakes.hpp"
#include "testing/temp_dir.hpp"
#include "testing/vanilla_vendor.hpp"
#include "utils/file_check.hpp"
#include "utils/read_file.hpp"

namespace korvel {
namespace {

#ifdef KORVEL_FAKE_JAR_DIR

namespace fs = std::filesystem;
const fs::path kJars = KORVEL_FAKE_JAR_DIR;

std::string machine_java_dir() {
#ifdef KORVEL_JAVA_EXECUTABLE
  return fs::canonical(KORVEL_JAVA_EXECUTABLE).parent_path().string();
#else
  return fs::canonical("/usr/bin/java").parent_path().string();
#endif
}

TEST(LocalCreateSmokeTest, GeneratedVanillaInstallsWithItsJavaAndStarts) {
  std::error_code ec;
  if (!fs::exists(machine_java_dir(), ec)) GTEST_SKIP() << "no Java on this machine";
  testing::HttpTestServer server;
  testing::TempDir data;
  // A game version of its own, so no built-in library table applies.
  const std::string id = "smoke-1";
  const auto vendor = testing::serve_vanilla_version(
      server, {.id = id,
               .client_jar = testing::read_text(kJars / "fakegame.jar"),
               .library_jar = testing::read_text(kJars / "fakelib.jar"),
               .main_class = "korvel.fake.Game",
               .minecraft_arguments = "--username ${auth_player_name} --version ${version_name}"});

  GenerateSpec spec;
  spec.id = "smoke";
  spec.minecraft_version = id;
  spec.endpoints.version_manifest = *Url::parse(vendor.manifest_url);
  spec.endpoints.asset_base = *Url::parse(vendor.asset_base);
  const GenerateLocation location{data.path(), "instances/smoke"};
  auto generated =
      block_on(generate_instance(spec, std::nullopt, location, data.path(), std::nullopt));
  ASSERT_TRUE(generated) << generated.error().display();

  // The agent's record names the published jar by its SHA-1, which no
  // stand-in can match: the test serves its own jar under its own record.
  const std::string agent = testing::read_text(kJars / "fakeagent.jar");
  server.serve_file("/authlib.jar", agent);
  Download& artifact = *generated->metadata.authlib_injector.downloads->artifact;
  artifact = Download{sha1_hex_of(agent), server.url_of("/authlib.jar"), agent.size()};

  const fs::path instance = data / "instances/smoke";
  auto stored = block_on(write_instance_metadata(instance, generated->metadata));
  ASSERT_TRUE(stored) << stored.error().display();
  auto metadata = block_on(read_instance_metadata(instance));
  ASSERT_TRUE(metadata) << metadata.error().display();
  EXPECT_EQ(*metadata, generated->metadata);

  auto [jobs_tx, jobs_rx] = make_channel<JobEvent>();
  auto [ui_tx, ui_rx] = make_channel<BackendEvent>();
  TaskReporter tasks("smoke", jobs_tx);
  InstallFilesRequest request;
  request.root = data.path();
  request.instance_path = "instances/smoke";
  const JavaStepPlaces places{server.url_of("/"),
                              JavaSearchPlaces{[] { return std::vector<JavaInstallation>(); },
                                               testing::env_with_path(machine_java_dir())}};
  const HttpClient client;
  // The file installation and the Java step run at once, as the install job runs them.
  std::optional<Result<void, GeneralError>> files;
  std::optional<Result<LaunchPreparation, GeneralError>> found;
  std::vector<Task<void>> both;
  both.push_back(store_in(install_instance_files(client, *metadata, request, tasks, ui_tx), files));
  both.push_back(store_in(
      ensure_java_step(client, *metadata, data.path(), tasks, std::nullopt, places), found));
  block_on_all(std::move(both));
  ASSERT_TRUE(*files) << files->error().display();
  ASSERT_TRUE(*found) << found->error().display();
  const LaunchPreparation& java = **found;
  EXPECT_TRUE(java.path.filename().string().starts_with("java"));

  auto text = [](const fs::path& p) {
    auto t = read_file_to_string_blocking(p);
    return t ? *t : std::string("<missing>");
  };
  EXPECT_EQ(text(data / "versions" / id / (id + ".jar")), vendor.client_jar);
  EXPECT_EQ(text(data / "libraries/com/example/lib/1.0/lib-1.0.jar"), vendor.library_jar);
  const std::string& hash = vendor.object_hash;
  EXPECT_EQ(text(data / "assets/objects" / hash.substr(0, 2) / hash), vendor.object);
  EXPECT_EQ(text(data / "versions" / id / (id + ".json")), vendor.version_json);

  // The launch that follows a finished install: no update, the Java found.
  auto kill = make_kill_channel();
  auto services = std::make_shared<JobServices>();
  services->client = client;
  services->ui_events = ui_tx;
  services->job_events = jobs_tx;
  auto loop = std::make_shared<LoopSnapshot>();
  loop->data_dir = data.path();
  loop->local_instances = {LocalInstance{InstanceHandle(std::string("local:smoke")), "smoke"}};
  block_on(launch_instance(LaunchRequest{
      .instance_key = "local:smoke",
      .services = std::move(services),
      .loop = std::move(loop),
      .sign_in = SignInRequest{AuthProviderConfig::offline(),
                               SignInResult{"offline-token", std::nullopt,
                                            UserInfo{Uuid::new_v4(), "Smoker"}}},
      .options = {.after_install = true, .prepared_java = java},
      .xmx_mb = 256,
      .tasks = tasks,
      .kill = std::move(kill.kill),
  }));
  testing::Sent sent;
  testing::drain(jobs_rx, sent.jobs);
  EXPECT_NE(sent.find<job_event::GameStarted>(), nullptr);
  const GameExit exit = sent.exit();
  EXPECT_EQ(exit.kind, GameExit::Kind::Success) << exit.message;
  EXPECT_EQ(exit.code, 0);
  const std::string out = text(data / "logs/latest_minecraft_launch.log");
  EXPECT_NE(out.find("arg: Smoker"), std::string::npos) << out;
  EXPECT_NE(out.find("lib: "), std::string::npos) << out;
}

#endif  // KORVEL_FAKE_JAR_DIR

}  // namespace
}  // namespace korvel
