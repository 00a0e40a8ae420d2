/*
 * Builds a complete offline installation in a temporary directory: the constructor puts each file
 * on the loopback server first, then fills in metadata whose hashes, sizes and URLs come from
 * those same bodies. A test may change the metadata, provider or account, then calls install(),
 * which writes the metadata and downloads the files, and then passes request() to run(), which
 * blocks until the launch is over and collects the events. The job and UI channels and the kill
 * channel are shared by the launches of one test, so their state carries over from one to the
 * next.
 */
#pragma once
// The fixture of the launches of the fake game (launch_game_test.cpp and
// launch_game_versions_test.cpp): a loopback server with the fake game's
// jars, natives and assets, an instance's metadata naming them, and runs of
// the install and of the launch job with the machine's Java.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/install/install_files.hpp"
#include "backend/install/install_job.hpp"
#include "backend/launch/launch_job.hpp"
#include "instance/instance_metadata.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/backend/launch_test_support.hpp"
#include "testing/game_output.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"

namespace korvel::launch_game_fixture {

namespace fs = std::filesystem;
using testing::arg_after;
using testing::eventually;
using testing::game_version;
using testing::gone;
using ::testing::HasSubstr;
using testing::lines_of;
using ::testing::Not;
using testing::printed_pid;
using testing::read_text;
using testing::RunningJob;
using testing::Sent;
using testing::write_text;

constexpr std::string_view kKey = "local:pack";
constexpr std::string_view kToken = "secret-token-1";
const Uuid kUuid = *Uuid::parse("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
// The same UUID as kUuid without its dashes, the form the tests expect on the game's command line.
constexpr std::string_view kHexUuid = "0f1e2d3c4b5a49688776a5b4c3d2e1f0";
const fs::path kJars = KORVEL_FAKE_JAR_DIR;

class LaunchGameTest : public ::testing::Test {
 protected:
  LaunchGameTest() {
    auto found = testing::host_java();
    // An empty path stays behind when no Java is found, and REQUIRE_JAVA tests for that.
    if (found) java = *found;
    serve("/game.jar", read_text(kJars / "fakegame.jar"));
    serve("/fakelib.jar", read_text(kJars / "fakelib.jar"));
    serve("/fakeagent.jar", read_text(kJars / "fakeagent.jar"));
    const fs::path natives = dir / "natives.jar";
    // The literal is split because a hex escape takes every hex digit after it: written in one
    // piece, the E of ELF would become part of the escape. The META-INF entry is there so that a
    // test can check it is not unpacked.
    testing::write_zip(natives, {testing::zip_entry("libfake.so",
                                                    "\x7f"
                                                    "ELF fake"),
                                 testing::zip_entry("META-INF/x", "signed")});
    serve("/natives-linux.jar", read_text(natives));
    const std::string object = "asset bytes";
    const std::string hash = sha1_hex_of(object);
    // Objects are served under the first two hex digits of their hash, then the whole hash, below
    // the resources_url_base set further down.
    serve("/objects/" + hash.substr(0, 2) + "/" + hash, object);
    // Doubled braces are literal ones for fmt; only the two single pairs take the hash and the
    // size.
    const std::string index =
        fmt::format(R"({{"objects":{{"a":{{"hash":"{}","size":{}}}}}}})", hash, object.size());
    serve("/5.json", index);

    metadata.id = "pack";
    metadata.overrides_applied = true;
    metadata.resources_url_base = server.url_of("/objects/");
    metadata.authlib_injector =
        Library{.name = "korvel.fake:fakeagent:1",
                .downloads = LibraryDownloads{download("/fakeagent.jar"), std::nullopt}};
    auto vanilla = game_version("1.20");
    vanilla.downloads = Downloads{download("/game.jar")};
    vanilla.asset_index = AssetIndex{"5", sha1_hex_of(index), server.url_of("/5.json")};
    // The order matters to tests that pick libraries by index: 0 is the classpath library, 1 has
    // nothing but natives.
    vanilla.libraries = {
        Library{.name = "korvel.fake:fakelib:1",
                .downloads = LibraryDownloads{download("/fakelib.jar"), std::nullopt}},
        Library{
            .name = "korvel.fake:fakenatives:1",
            .downloads = LibraryDownloads{std::nullopt,
                                          std::unordered_map<std::string, Download>{
                                              {"natives-linux", *download("/natives-linux.jar")}}},
            .natives = StringMap{{"linux", "natives-linux"}}}};
    metadata.versions = {vanilla};

    files.root = data;
    // Relative to files.root; together they must name the same directory as the instance member.
    files.instance_path = "instances/pack";
  }

  void serve(const std::string& path, std::string body) {
    // The copy has to be stored before the body is moved into the server, since download()
    // computes its hash and size from it.
    bodies[path] = body;
    server.serve_file(path, std::move(body));
  }
  std::optional<Download> download(const std::string& path) {
    // The path must have been served already, as at() throws for an unknown one. The result is
    // never empty; it is optional only to fit the metadata's fields.
    const auto& body = bodies.at(path);
    return Download{sha1_hex_of(body), server.url_of(path), body.size()};
  }

  fs::path client_jar() const {
    // The last version names the jar: with 1.20 alone it is versions/1.20/1.20.jar, with a loader
    // after it the loader's id is used. The list must not be empty.
    const auto& id = metadata.versions.back().id;
    return data / "versions" / id / (id + ".jar");
  }
  // The path follows from the library's name: korvel.fake:fakelib:1 has the dots of its group
  // turned into directories, then the artifact and the version.
  fs::path library_jar() const { return data / "libraries/korvel/fake/fakelib/1/fakelib-1.jar"; }
  fs::path agent_jar() const { return data / "libraries/korvel/fake/fakeagent/1/fakeagent-1.jar"; }

  void write_meta() {
    auto written = block_on(write_instance_metadata(instance, metadata));
    ASSERT_TRUE(written) << written.error().display();
  }

  // The instance installed (in sync mode) before the launch.
  void install() {
    write_meta();
    TaskReporter tasks(std::string(kKey), jobs.first);
    auto installed = block_on(install_instance_files(client, metadata, files, tasks, ui.first));
    ASSERT_TRUE(installed) << fmt::format("{:#}", installed.error());
    // Takes the install's job events off the channel, so that the next run() reports those of the
    // launch alone.
    testing::drain(jobs.second, ignored);
  }

  // A launch of the installed instance with the machine's Java.
  LaunchRequest request() {
    // Reads the provider, account and services as they are now, so a test sets them before the
    // call. The kill end is moved out, so a further request in the same test needs a new kill
    // channel first.
    TaskReporter tasks(std::string(kKey), jobs.first);
    auto job_services = std::make_shared<JobServices>();
    job_services->client = client;
    job_services->ui_events = ui.first;
    job_services->job_events = jobs.first;
    job_services->auth = services;
    auto loop = std::make_shared<LoopSnapshot>();
    loop->data_dir = data;
    loop->local_instances = {entry};
    return LaunchRequest{
        .instance_key = std::string(kKey),
        .services = std::move(job_services),
        .loop = std::move(loop),
        .sign_in = SignInRequest{provider, account},
        .options = {.after_install = true, .prepared_java = LaunchPreparation{"17", java}},
        .xmx_mb = 512,
        .jvm_opts = std::nullopt,
        .java_path = std::nullopt,
        .jvm_gc_opts = JvmGcPreset::None,
        .use_native_glfw = false,
        .update = {},
        .tasks = tasks,
        .kill = std::move(kill.kill),
    };
  }

  Sent run(LaunchRequest r) {
    block_on(launch_instance(std::move(r)));
    Sent out;
    testing::drain(jobs.second, out.jobs);
    testing::drain(ui.second, out.ui);
    return out;
  }

  testing::TempDir dir;
  // The paths are built from one another in the order of declaration, starting with dir, so these
  // members must keep their order.
  fs::path data = dir / "data";
  fs::path instance = data / "instances" / "pack";
  fs::path game = instance / "minecraft";
  fs::path log_path = data / "logs" / "latest_minecraft_launch.log";
  fs::path java;
  testing::HttpTestServer server;
  std::map<std::string, std::string> bodies;
  HttpClient client;
  InstanceMetadata metadata;
  InstallFilesRequest files;
  LocalInstance entry{InstanceHandle(std::string(kKey)), "pack"};
  AuthServices services = AuthServices::production();
  AuthProviderConfig provider = AuthProviderConfig::offline();
  SignInResult account{std::string(kToken), std::nullopt, UserInfo{kUuid, "Steve"}};
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  std::pair<EventSender, Receiver<BackendEvent>> ui = make_channel<BackendEvent>();
  std::vector<JobEvent> ignored;
  KillChannel kill = make_kill_channel();
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the helper and the test would go on.
#define REQUIRE_JAVA()                                           \
  do {                                                           \
    if (java.empty()) GTEST_SKIP() << "no Java on this machine"; \
  } while (0)

}  // namespace korvel::launch_game_fixture
