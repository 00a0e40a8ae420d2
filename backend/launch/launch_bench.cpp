// Click to spawn: an installed instance of 4,000 files (asset objects,
// libraries and the fake game as its client jar), an offline account and a
// saved Java path, so nothing is downloaded. Measured: from calling
// `launch_instance` to `GameStarted`, 10 runs; beside `java -version` run
// 10 times through the same child-process layer in the same run.
//
// The update before the launch is the install job in its launch mode,
// whose Java step probes the saved path once.

#include <algorithm>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "backend/install/install_job.hpp"
#include "backend/launch/launch_job.hpp"
#include "instance/instance_metadata.hpp"
#include "testing/backend/launch_test_support.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"
#include "utils/logging.hpp"
#include "utils/platform/process.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::write_text;

// The instance entry, both requests and the task reporter carry this same key.
constexpr std::string_view kKey = "local:bench";
// With the 99 libraries and the one client jar these make the 4,000 files.
constexpr int kAssets = 3'900;
constexpr int kLibraries = 99;
constexpr int kRuns = 10;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  double median, min, max;
};
// The list must not be empty. For an even count the median is the upper of the two middle values:
// with 10 runs it is index 5, the sixth smallest.
Figures figures_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// The instance as an install leaves it: meta.json, the asset index and
// its objects, the libraries and the client jar.
InstanceMetadata populate(const fs::path& data, const fs::path& game_jar) {
  std::string index = "{\"objects\":{";
  for (int i = 0; i < kAssets; ++i) {
    std::string body = fmt::format("asset object {:05}", i);
    // An object is stored under the SHA-1 of its content, in a directory named by the first two
    // hex digits. A hash beginning "ab12" therefore lands in "ab".
    std::string hash = sha1_hex_of(body);
    write_text(data / "assets/objects" / hash.substr(0, 2) / hash, body);
    // The comma goes before each entry but the first, so the JSON has no trailing one.
    index += fmt::format("{}\"o/{}\":{{\"hash\":\"{}\",\"size\":{}}}", i ? "," : "", i, hash,
                         body.size());
  }
  index += "}}";
  write_text(data / "assets/indexes/5.json", index);

  auto version = testing::game_version("1.20");
  // The hash is taken from the finished index text, the same bytes just written to disk; a change
  // to the text after this point would no longer match it.
  version.asset_index = AssetIndex{"5", sha1_hex_of(index), *Url::parse("http://127.0.0.1:9/5")};
  for (int i = 0; i < kLibraries; ++i) {
    auto name = fmt::format("org.bench:lib{:02}:1", i);
    // The number is used twice and padded to two digits: library 7 is lib07/1/lib07-1.jar. The
    // path has to agree with the name above, from which the launch command derives it.
    auto path = data / fmt::format("libraries/org/bench/lib{0:02}/1/lib{0:02}-1.jar", i);
    fs::create_directories(path.parent_path());
    testing::write_zip(path, {testing::zip_entry("x.txt", name)});
    // With no downloads entry the library is not taken for a natives-only one, so it goes on the
    // class path.
    version.libraries.push_back(Library{.name = name});
  }
  fs::create_directories(data / "versions/1.20");
  // The file name repeats the version's id, as the launch command looks for the client jar of the
  // last version there.
  fs::copy_file(game_jar, data / "versions/1.20/1.20.jar");

  InstanceMetadata metadata;
  metadata.id = "bench";
  metadata.overrides_applied = true;
  metadata.resources_url_base = *Url::parse("http://127.0.0.1:9/");
  metadata.versions = {version};
  write_text(data / "instances/bench/minecraft/fake_mode", "sleep");
  return metadata;
}

// Runs one whole launch against the populated directory and gives the milliseconds until
// GameStarted arrives. Channels, services and requests are made anew, so no event of an earlier
// run can end this one.
double click_to_spawn_ms(const fs::path& data, const fs::path& java) {
  auto [jobs_tx, jobs_rx] = make_channel<JobEvent>();
  auto [ui_tx, ui_rx] = make_channel<BackendEvent>();
  auto kill = make_kill_channel();
  LocalInstance entry{InstanceHandle(std::string(kKey)), "bench"};
  TaskReporter tasks(std::string(kKey), jobs_tx);
  auto services = std::make_shared<JobServices>();
  services->ui_events = ui_tx;
  services->job_events = jobs_tx;
  // Filled by hand instead of through snapshot_of, as there is no loop state here; just the data
  // directory and the one instance are set.
  auto loop = std::make_shared<LoopSnapshot>();
  loop->data_dir = data;
  loop->local_instances = {entry};
  InstallRequest update{.instance_key = std::string(kKey),
                        .services = services,
                        .loop = loop,
                        .options = {.launch = true},
                        .java_path = java.string(),
                        .optional_mod_sets = {},
                        .tasks = tasks};
  // The heap limit of 512 MB equals the usual initial heap, so the game gets 512 for both, and the
  // preset None adds no collector flags.
  LaunchRequest request{
      .instance_key = std::string(kKey),
      .services = services,
      .loop = loop,
      .sign_in =
          SignInRequest{AuthProviderConfig::offline(),
                        SignInResult{"token", std::nullopt,
                                     UserInfo{*Uuid::parse("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"),
                                              "Steve"}}},
      .xmx_mb = 512,
      .jvm_opts = std::nullopt,
      .java_path = java.string(),
      .jvm_gc_opts = JvmGcPreset::None,
      .use_native_glfw = false,
      .update = [update] { return install_instance(update); },
      .tasks = tasks,
      .kill = std::move(kill.kill),
  };

  asio::io_context io;
  // Without the guard, run() could return on the other thread before the job is spawned, for lack
  // of work.
  auto work = asio::make_work_guard(io);
  std::thread runner([&io] { io.run(); });
  // The clock starts after the set-up above, so building the requests is not counted.
  const auto start = Clock::now();
  auto job = spawn_launch_job(io.get_executor(), std::move(request));
  double ms = -1;
  std::vector<JobEvent> sent;
  // The queue is polled, so the figure may be late by about one sleep of 100 microseconds. 100,000
  // turns bound the wait to ten seconds or somewhat more.
  for (int i = 0; i < 100'000 && ms < 0; ++i) {
    for (auto p = jobs_rx.try_receive(); p.value; p = jobs_rx.try_receive()) {
      if (std::holds_alternative<job_event::GameStarted>(*p.value)) ms = ms_since(start);
      // A game that ends instead of starting stops the benchmark, as its time would mean nothing.
      if (auto* exited = std::get_if<job_event::GameExited>(&*p.value)) {
        std::fprintf(stderr, "launch failed: %s\n", exited->exit.message.c_str());
        std::exit(1);
      }
    }
    if (ms < 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // The game is killed before the next run, so runs do not overlap.
  kill.stop.reset();
  // With the guard gone, run() returns once the job has no work left, so the join waits for the
  // job's end.
  work.reset();
  runner.join();
  return ms;
}

// Times the child from start to exit, while the launch figure stops once the game has started.
double java_version_ms(const fs::path& java) {
  const auto start = Clock::now();
  platform::ProcessSpec spec{java, {"-version"}, std::nullopt, {}, {}};
  auto ran = block_on(platform::run_capture(std::move(spec), std::chrono::seconds(30)));
  if (!ran || !ran->status.success()) {
    std::fprintf(stderr, "java -version failed\n");
    std::exit(1);
  }
  return ms_since(start);
}

int run() {
#ifndef KORVEL_FAKE_JAR_DIR
  std::fprintf(stderr, "built without a JDK: no fake game jar\n");
  return 1;
#else
  auto java = testing::host_java();
  if (!java) {
    std::fprintf(stderr, "no Java on this machine\n");
    return 1;
  }
  testing::TempDir dir("korvel-launch-bench");
  const fs::path data = dir / "data";
  const auto metadata = populate(data, fs::path(KORVEL_FAKE_JAR_DIR) / "fakegame.jar");
  // Written after populate, which creates the instance's directory on its way to the game
  // directory.
  auto written = block_on(write_instance_metadata(data / "instances/bench", metadata));
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().display().c_str());
    return 1;
  }

  std::vector<double> launches, versions;
  // One untimed run of each warms the page cache and the runtime.
  click_to_spawn_ms(data, *java);
  java_version_ms(*java);
  // The two measurements alternate, so a slow change in the machine's load falls on both alike.
  for (int i = 0; i < kRuns; ++i) {
    launches.push_back(click_to_spawn_ms(data, *java));
    versions.push_back(java_version_ms(*java));
  }
  auto l = figures_of(launches);
  auto v = figures_of(versions);
  std::printf("instance: %d asset objects, %d libraries, the client jar\n", kAssets, kLibraries);
  std::printf("click to GameStarted: %.2f ms (%.2f, %.2f)\n", l.median, l.min, l.max);
  std::printf("java -version:        %.2f ms (%.2f, %.2f)\n", v.median, v.min, v.max);
  // Medians of 60 ms and 40 ms would print 1.50. Part of the launch is the update's own probe of
  // Java, so the ratio relates the whole click to a single start of the JVM.
  std::printf("ratio of medians:     %.2f\n", l.median / v.median);
  return 0;
#endif
}

}  // namespace
}  // namespace korvel

int main() { return korvel::run(); }
