// Planning an installed instance that has nothing to do: 250 libraries, a
// current asset index of 5,000 objects, the 300 jars (300 MB) of the mod id
// benchmark and one directory rule of 2,000 objects over 2,100 files. Prints each stage's planning
// time for "mirror", "delta" and "delta" before a launch, and planning plus the check of every
// planned file for "mirror", beside baselines measured in the same run: sha1sum over the hashed
// files (xargs -P nproc) with find's size listing of the size-only ones, and the parallel whole
// read of the jars.
//
// Usage: instance_sync_bench [rounds]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "instance/asset_sync.hpp"
#include "instance/content_sync.hpp"
#include "instance/instance_sync.hpp"
#include "instance/mod_sync.hpp"
#include "testing/mod_pack.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"
#include "utils/read_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using Clock = std::chrono::steady_clock;

// Dereferences the parse result without a check, so it takes only text that is a valid URL.
Url url(std::string_view text) { return *Url::parse(text); }

// One generator call per byte, keeping its low eight bits. All callers share one generator, so the
// bytes of a file depend on every call made before it.
std::string random_bytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// An installed tree on disk together with the metadata that describes it. The shell baseline
// passes `hashed` to sha1sum, `jars` is the part of it that the jar read baseline loads, and
// `sized` holds the asset objects, which are planned by size.
struct Setup {
  testing::TempDir dir{"korvel-sync-bench"};
  InstanceMetadata metadata;
  SyncContext context;
  std::vector<fs::path> hashed;
  std::vector<fs::path> sized;
  std::vector<fs::path> jars;
  size_t largest_jar = 0;

  Setup() {
    // The fixed seed gives the same bytes and hashes for the generated files on every run, which
    // keeps runs comparable.
    std::mt19937 rng(7);
    context.root = dir.path();
    context.instance_path = "instances/bench";
    context.platform = GamePlatform::windows_x86_64();
    auto game = sync_game_dir(context);

    VersionMetadata version;
    version.id = "1.20";
    std::string client = random_bytes(rng, 1 << 20);
    write(dir / "versions/1.20/1.20.jar", client);
    hashed.push_back(dir / "versions/1.20/1.20.jar");
    version.downloads = Downloads{
        Download{sha1_hex_of(client), url("https://game.example/client.jar"), client.size()}};
    for (int i = 0; i < 250; ++i) {
      // The multiplier spreads the sizes over 20,000 to 419,999 bytes without more random draws:
      // library 0 has 20,000 bytes, library 100 has 20,000 + 791,900 % 400,000 = 411,900.
      std::string bytes = random_bytes(rng, 20'000 + (i * 7919) % 400'000);
      Library lib;
      lib.name = "org.bench:lib" + std::to_string(i) + ":1";
      lib.downloads = LibraryDownloads{
          Download{sha1_hex_of(bytes), url("https://libs.example/x.jar"), bytes.size()},
          std::nullopt};
      // Has to be the path the planner derives from the library name, so org.bench:lib7:1 lies at
      // libraries/org/bench/lib7/1/lib7-1.jar. At another path the file would count as missing and
      // the run would no longer be one with nothing to do.
      auto path = dir / ("libraries/org/bench/lib" + std::to_string(i) + "/1/lib" +
                         std::to_string(i) + "-1.jar");
      write(path, bytes);
      hashed.push_back(path);
      version.libraries.push_back(lib);
    }
    std::string index = "{\"objects\":{";
    for (int i = 0; i < 5000; ++i) {
      // Sizes run from 500 to 8,499 bytes; object 1 gets 500 + 104,729 % 8,000 = 1,229.
      std::string bytes = random_bytes(rng, 500 + (i * 104729) % 8000);
      auto hash = sha1_hex_of(bytes);
      auto path = dir / ("assets/objects/" + hash.substr(0, 2) + "/" + hash);
      write(path, bytes);
      sized.push_back(path);
      if (i) index += ",";
      index += "\"minecraft/sounds/s" + std::to_string(i) + ".ogg\":{\"hash\":\"" + hash +
               "\",\"size\":" + std::to_string(bytes.size()) + "}";
    }
    index += "}}";
    // The stored index has the very SHA-1 that the version names on the next line, which makes it
    // current. The set-up relies on that match, as this program starts no server for the loopback
    // URL.
    write(dir / "assets/indexes/5.json", index);
    version.asset_index = AssetIndex{"5", sha1_hex_of(index), url("http://127.0.0.1:9/5.json")};
    metadata.versions = {version};
    // Makes the planner keep the library URLs given above instead of moving them to another
    // library server.
    metadata.overrides_applied = true;
    metadata.resources_url_base = url("https://res.example/");
    {
      std::string bytes = random_bytes(rng, 300'000);
      auto path = dir / "libraries/moe/auth/authlib-injector/1/authlib-injector-1.jar";
      write(path, bytes);
      hashed.push_back(path);
      metadata.authlib_injector.name = "moe.auth:authlib-injector:1";
      metadata.authlib_injector.downloads = LibraryDownloads{
          Download{sha1_hex_of(bytes), url("https://libs.example/a.jar"), bytes.size()},
          std::nullopt};
    }
    // The mod pack of the mod id benchmark.
    fs::create_directories(game / "mods");
    auto pack = testing::generate_mod_pack(game / "mods");
    for (size_t i = 0; i < pack.paths.size(); ++i) {
      const auto& path = pack.paths[i];
      auto jar = read_file_to_string_blocking(path);
      if (!jar) std::abort();
      hashed.push_back(path);
      jars.push_back(path);
      // Goes into the peak memory goal in main, which allows one jar of this size per logical
      // processor.
      largest_jar = std::max<size_t>(largest_jar, jar->size());
      metadata.mod_entries.push_back(
          ModEntry{pack.ids[i],
                   Object{"mods/" + path.filename().string(), sha1_hex_of(*jar), jar->size(),
                          url("https://mods.example/m.jar")},
                   {}});
    }
    // Equal to the current entries, so the delta runs see a mod list that has not changed since
    // the last sync.
    context.previous_mod_entries = metadata.mod_entries;
    DirectoryRule rule;
    rule.delete_extra = true;
    for (int i = 0; i < 2100; ++i) {
      std::string bytes = random_bytes(rng, 1000 + (i * 31) % 6000);
      // Spreads the files over 40 directories: file 85 becomes resourcepacks/pack/f5/85.
      std::string rel = "resourcepacks/pack/f" + std::to_string(i % 40) + "/" + std::to_string(i);
      write(game / rel, bytes);
      // The last 100 files are on disk but not in the rule. With delete_extra set they are the
      // deletions that run() counts, and they stay out of `hashed` because no check task reads
      // them.
      if (i < 2000) {
        rule.objects.push_back(
            Object{rel, sha1_hex_of(bytes), bytes.size(), url("https://files.example/f")});
        hashed.push_back(game / rel);
      }
    }
    metadata.content_rules = {
        ContentRule{"resourcepacks/pack", ApplyOn::Always, std::nullopt, rule}};
  }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times hashing and then the size listing, one after the other because of the &&. A failing
// command is only reported on stderr, and the time measured up to then is still returned.
double shell_baseline(const Setup& s) {
  auto list = s.dir / "hashed.list";
  {
    // The inner scope closes the stream, so the whole list is on disk before the shell reads it.
    // Paths end in a zero byte to match xargs -0, and the list is written before the clock starts.
    std::ofstream out(list, std::ios::binary);
    for (const auto& p : s.hashed) out << p.string() << '\0';
  }
  auto start = Clock::now();
  // Each sha1sum process takes up to 32 files, and as many processes run at once as there are
  // logical processors.
  auto cmd = "xargs -0 -P " + std::to_string(logical_processor_count()) + " -n 32 sha1sum < '" +
             list.string() + "' > /dev/null && find '" + (s.dir / "assets/objects").string() +
             "' -type f -printf '%s\\n' > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "baseline command failed\n");
  return seconds_since(start);
}

// Reads every jar whole, with one thread per logical processor.
double jar_read_baseline(const Setup& s) {
  auto start = Clock::now();
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < logical_processor_count(); ++t) {
    threads.emplace_back([&] {
      // The shared counter hands each index to exactly one thread, so a thread that gets small
      // jars goes on to the next ones instead of waiting. Every thread ends on its first index
      // past the list.
      for (size_t i = next++; i < s.jars.size(); i = next++) {
        auto bytes = read_file_to_string_blocking(s.jars[i]);
        if (!bytes || bytes->empty()) std::abort();
      }
    });
  }
  for (auto& t : threads) t.join();
  return seconds_since(start);
}

// Times are in seconds, and a part that a run does not measure stays 0. `whole` is a measurement
// of its own, not the sum of the three stages before it.
struct StageTimes {
  double assets = 0, mods = 0, content = 0, whole = 0, check = 0;
  size_t tasks = 0, downloads = 0;
};

// Times each stage alone and then the whole planner from the start, where the mod and content
// stages run together. It leaves its mode and launch flag in the shared Setup, so both are set
// again at the top of every call.
StageTimes run(Setup& s, ModSyncMode mode, bool launch, bool with_check, const HttpClient& client) {
  s.metadata.mod_sync.mode = mode;
  s.context.launch = launch;
  StageTimes t;
  auto start = Clock::now();
  // A launch run leaves t.assets at 0, which fits the 0 that main starts the launch results with.
  if (!launch) {
    auto assets = block_on(
        plan_asset_tasks(s.metadata.versions, s.metadata.resources_url_base, client, s.context));
    if (!assets) std::abort();
    t.assets = seconds_since(start);
  }
  start = Clock::now();
  auto mods = block_on(plan_mod_sync(s.metadata.mod_entries, s.metadata.mod_sync, s.context));
  if (!mods) std::abort();
  t.mods = seconds_since(start);
  start = Clock::now();
  auto content = block_on(plan_content_rules(s.metadata.content_rules, s.context));
  // The rule lists 2,000 of the 2,100 files on disk, so any other number than 100 deletions means
  // that the stage did not do the work being timed.
  if (!content || content->delete_.size() != 100) std::abort();
  t.content = seconds_since(start);
  start = Clock::now();
  auto plan = block_on(plan_instance_sync(s.metadata, client, s.context));
  if (!plan) {
    std::fprintf(stderr, "%s\n", plan.error().display().c_str());
    std::abort();
  }
  t.whole = seconds_since(start);
  // Has to be read before the check below, which moves the task list out of the plan.
  t.tasks = plan->check.size();
  if (with_check) {
    start = Clock::now();
    auto downloads = block_on(check_local_files(std::move(plan->check), TaskHandle()));
    if (!downloads) std::abort();
    t.check = seconds_since(start);
    t.downloads = downloads->size();
  }
  return t;
}

// The kernel's high-water mark of this process's resident memory, which
// writing "5" to clear_refs resets (so the set-up's jars don't count).
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The first three fields of /proc/loadavg: the machine is shared.
std::string load_average() {
  // If the file can't be read the three fields stay empty and the result is just the two spaces.
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Returns 0 when the status file has no VmHWM line.
double peak_rss_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // The number starts after the six characters of "VmHWM:"; atof skips the blanks before it and
    // stops at the unit. The value is in kB, so 2048 gives 2.0.
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument there are 3 rounds. Text that is no number reads as 0 and is raised to 1,
  // so each best time below comes from at least one measurement.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("setting up...\n");
  Setup s;
  HttpClient client;
  // Warm the page cache once so that every contender reads from memory; the
  // shell reads every hashed file, the jars included.
  shell_baseline(s);

  double best_shell = 1e9, best_jars = 1e9;
  // The values follow the field order assets, mods, content, whole, check. A time that is measured
  // starts at 1e9, so the first round replaces it; the check of delta and launch and the assets of
  // launch start at 0 and stay there.
  StageTimes mirror{1e9, 1e9, 1e9, 1e9, 1e9}, delta{1e9, 1e9, 1e9, 1e9}, launch{0, 1e9, 1e9, 1e9};
  // Takes the minimum of each field by itself, so one result can combine times from different
  // rounds. The two counts are those of the latest round.
  auto keep_best = [](StageTimes& best, const StageTimes& t) {
    best.assets = std::min(best.assets, t.assets);
    best.mods = std::min(best.mods, t.mods);
    best.content = std::min(best.content, t.content);
    best.whole = std::min(best.whole, t.whole);
    best.check = std::min(best.check, t.check);
    best.tasks = t.tasks;
    best.downloads = t.downloads;
  };
  // Our rounds first, so that the peak is ours alone: the jar read baseline
  // leaves its buffers in the allocator's arenas.
  std::printf("load average before: %s\n", load_average().c_str());
  reset_peak_rss();
  // Read right after the reset, so it shows the memory already resident before the first round.
  const double rss_start = peak_rss_mb();
  for (int r = 0; r < rounds; ++r) {
    keep_best(mirror, run(s, ModSyncMode::Mirror, false, true, client));
    keep_best(delta, run(s, ModSyncMode::Delta, false, false, client));
    keep_best(launch, run(s, ModSyncMode::Delta, true, false, client));
  }
  const double peak_mb = peak_rss_mb();
  for (int r = 0; r < rounds; ++r) {
    best_shell = std::min(best_shell, shell_baseline(s));
    best_jars = std::min(best_jars, jar_read_baseline(s));
  }
  auto print = [](const char* name, const StageTimes& t) {
    std::printf(
        "%-14s assets %7.1f ms  mods %7.1f ms  content %7.1f ms  whole plan %7.1f ms  (%zu "
        "tasks)\n",
        name, t.assets * 1e3, t.mods * 1e3, t.content * 1e3, t.whole * 1e3, t.tasks);
  };
  std::printf("best of %d rounds, %zu logical processors\n", rounds, logical_processor_count());
  print("mirror", mirror);
  print("delta", delta);
  print("delta+launch", launch);
  // Adds the best planning time and the best check time, which need not come from the same round.
  std::printf("mirror plan + check   %7.1f ms (%zu downloads)\n",
              (mirror.whole + mirror.check) * 1e3, mirror.downloads);
  std::printf("baseline sha1sum+find %7.1f ms  -> ratio %.2f (goal <= 1.25)\n", best_shell * 1e3,
              (mirror.whole + mirror.check) / best_shell);
  std::printf("baseline jar read     %7.1f ms  -> delta+launch ratio %.2f (goal <= 2)\n",
              best_jars * 1e3, launch.whole / best_jars);
  // One largest jar in memory per logical processor, plus 100 MB for everything else: 8 processors
  // and a jar of 10 MiB give 180.
  double goal_mb = logical_processor_count() * s.largest_jar / 1048576.0 + 100;
  std::printf("peak RSS %.1f MB in our rounds, %.1f MB at their start (goal <= %.1f MB)\n", peak_mb,
              rss_start, goal_mb);
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
