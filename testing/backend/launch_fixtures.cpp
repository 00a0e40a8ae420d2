/*
 * Drives the launch job against a fake game, which is a shell script or a jar on the host's Java,
 * and gathers what the job sends. Requests carry the senders of the fixture's channels; run()
 * launches to the end and then empties both receivers, while RunningJob collects job events as the
 * job runs on another thread. LaunchGameTest serves its files before describing them, since hashes
 * and sizes come from the served bodies, and installs over loopback. LaunchJobTest instead writes
 * jars with dummy contents and answers the update with a preset result.
 */
#include "testing/backend/launch_fixtures.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "backend/install/install_files.hpp"
#include "backend/install/install_job.hpp"
#include "testing/java_fakes.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"

namespace korvel::testing {

namespace fs = std::filesystem;

// What launch_test_support.hpp declares.

bool gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Skips the five characters of the marker and lets atoi stop at the first non-digit, so "pid:
// 4312" followed by a newline gives 4312. Without a marker the result is 0, which is no process
// id: kill() takes 0 as the caller's own process group.
int printed_pid(const std::string& log) {
  auto at = log.find("pid: ");
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 5);
}

std::optional<std::filesystem::path> host_java() {
  for (const char* candidate : {"/usr/bin/java", "/usr/local/bin/java"}) {
    // Resolves symbolic links, so the result names the real executable rather than a link in a bin
    // directory.
    if (std::filesystem::exists(candidate)) return std::filesystem::canonical(candidate);
  }
  return std::nullopt;
}

// The explicit template argument matters: a plain drain(from, into) would prefer this non-template
// overload and call itself without end.
void drain(Receiver<JobEvent>& from, std::vector<JobEvent>& into) { drain<JobEvent>(from, into); }

void drain(Receiver<BackendEvent>& from, std::vector<BackendEvent>& into) {
  drain<BackendEvent>(from, into);
}

// Keeps the order of sending and leaves out other kinds of event, so a test can compare the whole
// list. A JobFinished sent during a launch reads "finished(launch)".
std::vector<std::string> Sent::launch_events() const {
  std::vector<std::string> out;
  for (const auto& e : jobs) {
    if (std::holds_alternative<job_event::AccountRefreshed>(e)) out.push_back("refreshed");
    if (auto* f = std::get_if<job_event::JobFinished>(&e)) {
      out.push_back(f->during_launch ? "finished(launch)" : "finished");
    }
    if (std::holds_alternative<job_event::GameStarted>(e)) out.push_back("started");
    if (std::holds_alternative<job_event::GameExited>(e)) out.push_back("exited");
  }
  return out;
}

// Without a GameExited event this returns a LaunchFailed value with code -1 and its own message,
// so a test comparing exits fails with a readable reason instead of dereferencing null.
GameExit Sent::exit() const {
  auto* exited = find<job_event::GameExited>();
  return exited ? exited->exit : GameExit{GameExit::Kind::LaunchFailed, -1, "no exit sent"};
}

// The work guard keeps io.run() from returning while the job has nothing ready to run. `io` is
// declared first so that it is destroyed last, after the guard, thread and handle.
struct RunningJob::Loop {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread;
  JobHandle handle;
};

// The handle is stored before the thread starts, so the job can't be running on the loop while
// `handle` is still being assigned.
RunningJob::RunningJob(LaunchRequest request, Receiver<JobEvent>& jobs)
    : jobs_(jobs), loop_(std::make_unique<Loop>()) {
  loop_->handle = spawn_launch_job(loop_->io.get_executor(), std::move(request));
  loop_->thread = std::thread([this] { loop_->io.run(); });
}

// Dropping the guard lets run() return once no work is left, so this join waits for a job that is
// still going. A job that never ends would block here.
RunningJob::~RunningJob() {
  loop_->work.reset();
  loop_->thread.join();
}

JobControl& RunningJob::handle() { return *loop_->handle; }

// Each poll adds the newly received events to `sent_`, so `done` sees everything collected since
// the start, including events taken by earlier waits.
bool RunningJob::wait_until(const std::function<bool(const Sent&)>& done) {
  return eventually([&] {
    drain(jobs_, sent_.jobs);
    return done(sent_);
  });
}

// Unlike finish(), this stops the loop without waiting for pending work. The unfinished handlers
// stay in the io_context until it is destroyed with the Loop.
void RunningJob::shut_down() {
  loop_->io.stop();
  loop_->thread.join();
  // The destructor joins unconditionally, and joining an already joined thread throws. This empty
  // thread gives it something to join.
  loop_->thread = std::thread([] {});
  drain(jobs_, sent_.jobs);
}

Sent RunningJob::finish() {
  loop_->work.reset();
  loop_->thread.join();
  loop_->thread = std::thread([] {});
  drain(jobs_, sent_.jobs);
  return sent_;
}

VersionMetadata game_version(std::string id) {
  VersionMetadata v;
  v.id = std::move(id);
  v.main_class = "korvel.fake.Game";
  v.java_version = JavaVersion{17};
  v.asset_index = AssetIndex{"5", "", *Url::parse("http://127.0.0.1:9/5.json")};
  Arguments args;
  for (std::string a : {"--username", "${auth_player_name}", "--version", "${version_name}",
                        "--gameDir", "${game_directory}", "--assetIndex", "${assets_index_name}",
                        "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}",
                        "--userType", "${user_type}", "--unknown", "${no_such_key}"}) {
    args.game.emplace_back(a);
  }
  args.game.emplace_back(
      ComplexArgument{std::vector<std::string>{"--demo"},
                      {Rule{.action = "allow", .features = FeatureMap{{"is_demo_user", true}}}}});
  args.game.emplace_back(ComplexArgument{
      std::vector<std::string>{"--width", "${resolution_width}", "--height",
                               "${resolution_height}"},
      {Rule{.action = "allow", .features = FeatureMap{{"has_custom_resolution", true}}}}});
  for (std::string a : {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}) {
    args.jvm.emplace_back(a);
  }
  v.arguments = std::move(args);
  return v;
}

// The fixtures.

const Uuid LaunchTestBase::kUuid = *Uuid::parse("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");

LaunchTestBase::LaunchTestBase()
    : provider(AuthProviderConfig::offline()),
      account{std::string(kToken), std::nullopt, UserInfo{kUuid, "Steve"}},
      jobs(make_channel<JobEvent>()),
      ui(make_channel<BackendEvent>()),
      kill(make_kill_channel()) {}
LaunchTestBase::~LaunchTestBase() = default;

// Named after the last entry of `versions`, which must not be empty: id "1.20" gives
// versions/1.20/1.20.jar under the data directory.
fs::path LaunchTestBase::client_jar() const {
  const auto& id = metadata.versions.back().id;
  return data / "versions" / id / (id + ".jar");
}

// The path follows from the library's name: korvel.fake:fakelib:1 has its group split at the dots
// into directories, then artifact, version and file name. Change both together.
fs::path LaunchTestBase::library_jar() const {
  return data / "libraries/korvel/fake/fakelib/1/fakelib-1.jar";
}

fs::path LaunchTestBase::agent_jar() const {
  return data / "libraries/korvel/fake/fakeagent/1/fakeagent-1.jar";
}

// A failed ASSERT leaves only this function, so the calling test goes on unless it checks for the
// failure itself.
void LaunchTestBase::write_meta() {
  auto written = block_on(write_instance_metadata(instance, metadata));
  ASSERT_TRUE(written) << written.error().display();
}

Sent LaunchTestBase::sent() {
  Sent out;
  drain(jobs.second, out.jobs);
  drain(ui.second, out.ui);
  return out;
}

Sent LaunchTestBase::run(LaunchRequest r) {
  block_on(launch_instance(std::move(r)));
  return sent();
}

// What only the fixture itself uses.
struct LaunchGameTest::Parts {
  std::map<std::string, std::string> bodies;
  HttpClient client;
  InstallFilesRequest files;
  LocalInstance entry{InstanceHandle(std::string(kKey)), "pack"};
  AuthServices services = AuthServices::production();
  std::vector<JobEvent> ignored;
};

LaunchGameTest::LaunchGameTest() : parts_(std::make_unique<Parts>()) {
#ifdef KORVEL_FAKE_JAR_DIR
  const fs::path jars = KORVEL_FAKE_JAR_DIR;
  auto found = host_java();
  // With no Java found on the host, `java` stays empty.
  if (found) java = *found;
  serve("/game.jar", read_text(jars / "fakegame.jar"));
  serve("/fakelib.jar", read_text(jars / "fakelib.jar"));
  serve("/fakeagent.jar", read_text(jars / "fakeagent.jar"));
#endif
  const fs::path natives = dir / "natives.jar";
  // The literal is split after \x7f because a hex escape takes every hex digit that follows; the E
  // of ELF would otherwise become part of it.
  write_zip(natives, {zip_entry("libfake.so",
                                "\x7f"
                                "ELF fake"),
                      zip_entry("META-INF/x", "signed")});
  serve("/natives-linux.jar", read_text(natives));
  const std::string object = "asset bytes";
  const std::string hash = sha1_hex_of(object);
  // Objects lie under the first two digits of their hash: a hash starting ab12 is served at
  // /objects/ab/ab12 and so on. `resources_url_base` below has to match this prefix.
  serve("/objects/" + hash.substr(0, 2) + "/" + hash, object);
  // Doubled braces are literal ones to fmt. The size comes out as 11, the length of "asset bytes".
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
  // Replaces the index from game_version() with one the server really has, hashed from the same
  // bytes that are served.
  vanilla.asset_index = AssetIndex{"5", sha1_hex_of(index), server.url_of("/5.json")};
  // The first library has only a plain artifact and the second only a classified one, reached by
  // mapping "linux" to "natives-linux", so that key must be the same in both maps.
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

  // The instance path is relative to the root, and together they name the same directory as the
  // `instance` member.
  parts_->files.root = data;
  parts_->files.instance_path = "instances/pack";
}

LaunchGameTest::~LaunchGameTest() = default;

// Keeps a copy of the body for download() before moving it into the server.
void LaunchGameTest::serve(const std::string& path, std::string body) {
  parts_->bodies[path] = body;
  server.serve_file(path, std::move(body));
}

// The path must have been served first, as at() throws for an unknown one.
std::optional<Download> LaunchGameTest::download(const std::string& path) {
  const auto& body = parts_->bodies.at(path);
  return Download{sha1_hex_of(body), server.url_of(path), body.size()};
}

void LaunchGameTest::install() {
  write_meta();
  TaskReporter tasks(std::string(kKey), jobs.first);
  auto installed =
      block_on(install_instance_files(parts_->client, metadata, parts_->files, tasks, ui.first));
  ASSERT_TRUE(installed) << fmt::format("{:#}", installed.error());
  // Takes the install's job events off the channel, so a later sent() doesn't mix them with those
  // of the launch.
  drain(jobs.second, parts_->ignored);
}

// The kill receiver is moved out of the fixture, so a second request from the same fixture gets
// only the moved-from value.
LaunchRequest LaunchGameTest::request() {
  TaskReporter tasks(std::string(kKey), jobs.first);
  auto job_services = std::make_shared<JobServices>();
  job_services->client = parts_->client;
  job_services->ui_events = ui.first;
  job_services->job_events = jobs.first;
  job_services->auth = parts_->services;
  auto loop = std::make_shared<LoopSnapshot>();
  loop->data_dir = data;
  loop->local_instances = {parts_->entry};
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

void LaunchGameTest::update_by_install_job(LaunchRequest& r, const fs::path& java) {
  InstallRequest update{.instance_key = r.instance_key,
                        .services = r.services,
                        .loop = r.loop,
                        .options = {.launch = true},
                        .java_path = java.string(),
                        .optional_mod_sets = {},
                        .tasks = r.tasks};
  // The lambda owns a copy of the request and passes on a fresh copy at each call, so it stays
  // valid after this function returns.
  r.update = [update] { return install_instance(update); };
}

// Called with -version, the script prints the fake version and exits; otherwise it plays the game.
// `fake_mode` is read from the working directory: "exit 3" ends with code 3, and a missing file
// lets the script end normally with 0. The exec for "sleep" keeps the process id, so the pid
// printed earlier is that of the sleeping process.
std::string fake_runtime_body() {
  return "if [ \"$1\" = -version ]; then\n" + fake_java_body("17.0.8") +
         "exit 0\nfi\n"
         "echo \"pid: $$\"\n"
         "for a in \"$@\"; do echo \"arg: $a\"; done\n"
         "echo 'stderr: the game' >&2\n"
         "echo \"user.dir: $(pwd)\"\n"
         "mode=$(cat fake_mode 2>/dev/null)\n"
         "case \"$mode\" in\n"
         "  sleep) echo sleeping; exec sleep 1000 ;;\n"
         "  exit*) exit ${mode#exit } ;;\n"
         "esac\n";
}

LaunchJobTest::LaunchJobTest()
    : instance_key(kKey),
      entry{InstanceHandle(instance_key), "pack"},
      update_result(Err(general_error_msg("not set"))) {
  metadata.id = "pack";
  metadata.overrides_applied = true;
  metadata.versions = {game_version("1.20")};
  metadata.authlib_injector.name = "korvel.fake:fakeagent:1";
  metadata.resources_url_base = *Url::parse("http://127.0.0.1:9/");
  runtime = write_script(dir / "runtime/java", fake_runtime_body());
  // Replaces the error set in the initializer list, which could not yet use `runtime` because the
  // script is written only here.
  update_result = outcome_with(runtime);
}

LaunchJobTest::~LaunchJobTest() = default;

// The library has to be in the metadata before write_meta() saves it, and its name must lead to
// the path of library_jar().
void LaunchJobTest::lay_out() {
  metadata.versions[0].libraries = {Library{.name = "korvel.fake:fakelib:1"}};
  write_text(library_jar(), "jar");
  write_text(agent_jar(), "jar");
  write_text(client_jar(), "jar");
  write_meta();
}

LaunchRequest LaunchJobTest::request() {
  auto services = std::make_shared<JobServices>();
  services->ui_events = ui.first;
  services->job_events = jobs.first;
  auto loop = std::make_shared<LoopSnapshot>();
  loop->data_dir = data;
  loop->local_instances = {entry};
  return LaunchRequest{
      .instance_key = instance_key,
      .services = std::move(services),
      .loop = std::move(loop),
      .sign_in = SignInRequest{provider, account},
      .xmx_mb = std::nullopt,
      .jvm_opts = std::nullopt,
      .java_path = std::nullopt,
      .jvm_gc_opts = JvmGcPreset::None,
      .use_native_glfw = false,
      .update = [this]() -> Task<Result<InstallOutcome, GeneralError>> {
        ++updates;
        co_return update_result;
      },
      .tasks = TaskReporter(instance_key, kOp, jobs.first),
      .kill = std::move(kill.kill),
  };
}

// Copies `entry` as it is now, so a test that changes it later has to build the result again. The
// version matches what the fake runtime reports.
Result<InstallOutcome, GeneralError> LaunchJobTest::outcome_with(const fs::path& java) {
  return InstallOutcome{entry, LaunchPreparation{"17.0.8", java}};
}

}  // namespace korvel::testing
