// The whole backend against the loopback test world, its vanilla-shaped
// instance grown to the asset objects of a real game (the sizes of
// asset-index-5.json, random contents), driven by commands and timed by the
// events it publishes. Each figure beside a baseline of the same run:
//   first install, 20 ms added per request (the server sets TCP_NODELAY)
//     beside `curl --parallel --parallel-max 50` of the files it fetched,
//     the two in turns (the install first in odd rounds, curl first in even
//     ones, curl fetching what the latest install fetched; an install before
//     the rounds, not counted, warms the caches), a sync before each, with the install's own
//     phases: up to its first download, the downloads (the entry "downloading install files" from
//     its start to its end), after the last;
//   a second sync with nothing to do beside `find | xargs -P nproc -n 32
//     sha1sum` of the data directory;
//   click to spawn (`Launch` to the card showing the game running) beside
//     `java -version` of the machine's JDK.
// Each round starts from an empty data directory. Ratios are medians of the
// ratios within a round (paired).
//
// Usage: world_bench [rounds=5] [asset-index.json|""] [latency-ms] [trace]
// With "trace", the backend's log records of each launch are printed with
// the time since its `Launch` command.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/file_tree.hpp"
#include "testing/temp_dir.hpp"
#include "testing/world/bench_args.hpp"
#include "testing/world/bench_support.hpp"
#include "testing/world/test_world.hpp"
#include "testing/world/world_harness.hpp"
#include "utils/logging.hpp"
#include "utils/platform/process.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::cpu_seconds;
using testing::load_average;
using Clock = std::chrono::steady_clock;
using testing::bytes_below;
using testing::kWorldVanilla;

constexpr int kSyncs = 5;     // second syncs per round
constexpr int kLaunches = 7;  // launches per round

std::atomic<Clock::rep> g_launch_start{0};

void trace_launches() {
  set_max_log_level(LogLevel::Debug);
  add_log_output([](const LogRecord& r) {
    Clock::time_point start{Clock::duration(g_launch_start.load())};
    if (start.time_since_epoch().count() == 0) return;
    fmt::print(stderr, "+{:7.2f} ms {}: {:.160}\n",
               std::chrono::duration<double, std::milli>(Clock::now() - start).count(), r.target,
               r.message);
  });
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "world_bench: {}\n", what);
  std::exit(1);
}

struct Figures {
  double min = 0, median = 0;
};
Figures figures_of(const std::vector<double>& v) {
  return {testing::minimum(v), testing::median(v)};
}

// Runs a child to its end; false when it did not exit with 0.
bool run_child(platform::ProcessSpec spec) {
  auto child = platform::ChildProcess::spawn(spec);
  if (!child) die(fmt::format("{}: {}", spec.program.string(), child.error().display()));
  auto status = block_on(child->wait());
  return status && status->success();
}

// Seconds from an install's command to its first download, of its downloads,
// and from its last download to the card showing it installed.
struct InstallPhases {
  double before = 0, downloads = 0, after = 0;
  double total() const { return before + downloads + after; }
};

std::optional<InstanceCard> card_of(const BackendEvent& e, const std::string& key) {
  auto* cards = std::get_if<backend_event::InstanceCards>(&e);
  if (!cards) return std::nullopt;
  for (const auto& c : *cards->cards)
    if (c.key == key) return c;
  return std::nullopt;
}

// The real backend on a data directory of its own, set up on the world as
// the end-to-end tests set it up.
class Session {
 public:
  Session(testing::TestWorld& world, const fs::path& data)
      : key_(world.key(kWorldVanilla)), harness_(world, data) {
    harness_.send(backend_command::AddBackend{world.manifest()});
    await_status({InstanceStatusKind::Available}, std::chrono::seconds(30));
    harness_.send(backend_command::AddOfflineAccount{"Steve"});
    harness_.settle();
  }

  // Seconds from the Install command to the card showing the instance
  // installed, the launch afterwards switched off as the player may; with
  // the phases around its downloads when `phases` is given (all before
  // the downloads when there were none).
  double install(InstallPhases* phases = nullptr) {
    auto start = Clock::now();
    downloads_from_.reset();
    downloads_to_.reset();
    harness_.send(backend_command::Install{key_, InstallMode::InstallThenLaunch, false});
    harness_.send(backend_command::SetLaunchAfterInstall{key_, false});
    await_status({InstanceStatusKind::Installed}, std::chrono::minutes(5));
    auto end = Clock::now();
    if (phases) {
      auto from = downloads_from_.value_or(end);
      auto to = std::max(from, downloads_to_.value_or(from));
      auto secs = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
      *phases = {secs(from - start), secs(to - from), secs(end - to)};
    }
    return seconds_since(start);
  }

  // Seconds from the Launch command to the card showing the game running;
  // the game is stopped before this returns.
  double launch() {
    auto start = Clock::now();
    g_launch_start = start.time_since_epoch().count();
    harness_.send(backend_command::Launch{std::nullopt, key_});
    await_status({InstanceStatusKind::Running}, std::chrono::seconds(60));
    double s = seconds_since(start);
    g_launch_start = 0;
    harness_.send(backend_command::StopInstance{key_});
    await_status({InstanceStatusKind::Installed}, std::chrono::seconds(60));
    return s;
  }

 private:
  void await_status(std::initializer_list<InstanceStatusKind> want,
                    std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      auto ev = harness_.next(std::chrono::milliseconds(50));
      if (!ev) continue;
      note_downloads(*ev);
      auto card = card_of(*ev, key_);
      if (!card) continue;
      if (std::find(want.begin(), want.end(), card->status.kind) != want.end()) return;
      if (card->status.kind == InstanceStatusKind::Failed ||
          card->status.kind == InstanceStatusKind::Message)
        die("the instance ended " +
            (card->status.text ? *card->status.text : std::string("failed")));
    }
    die("no card in the awaited state in time");
  }

  // When the entry of the install's downloads first shows, and first shows
  // finished.
  void note_downloads(const BackendEvent& e) {
    auto* published = std::get_if<backend_event::InstanceTasks>(&e);
    if (!published || !published->tasks) return;
    for (const auto& entry : *published->tasks) {
      if (entry.kind != TaskKind::DownloadingInstallFiles) continue;
      if (!downloads_from_) downloads_from_ = Clock::now();
      if (entry.finished && !downloads_to_) downloads_to_ = Clock::now();
    }
  }

  std::string key_;
  std::optional<Clock::time_point> downloads_from_;
  std::optional<Clock::time_point> downloads_to_;
  testing::WorldHarness harness_;
};

std::string url_of(const testing::ServerRequest& r, const std::string& base) {
  std::string url = base + r.path;
  char sep = '?';
  for (const auto& [k, v] : r.query) {
    url += sep + k + "=" + v;
    sep = '&';
  }
  return url;
}

// `curl --parallel --parallel-max 50` of the URLs into a fresh directory;
// seconds, or a negative figure when it failed or fetched too little.
double curl_seconds(const std::vector<std::string>& urls, const fs::path& work,
                    uint64_t expected_bytes) {
  const fs::path dest = work / "curl";
  const fs::path cfg = work / "curl.cfg";
  {
    std::ofstream out(cfg);
    for (size_t i = 0; i < urls.size(); ++i)
      out << "url = \"" << urls[i] << "\"\noutput = \"" << (dest / std::to_string(i)).string()
          << "\"\n";
  }
  auto start = Clock::now();
  bool ok =
      run_child({"/usr/bin/curl",
                 {"-s", "--parallel", "--parallel-max", "50", "--create-dirs", "-K", cfg.string()},
                 std::nullopt,
                 {},
                 {}});
  double s = seconds_since(start);
  // Answers of handlers are not in the served tree, so at least its bytes.
  if (bytes_below(dest) < expected_bytes) ok = false;
  fs::remove_all(dest);
  return ok ? s : -s;
}

// `find data -type f -print0 | xargs -0 -P nproc -n 32 sha1sum`, the list
// going through a file since children get no standard input.
double sha1sum_seconds(const fs::path& data, const fs::path& work) {
  const fs::path list = work / "files.list";
  auto start = Clock::now();
  int fd = ::open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die("cannot write the file list");
  bool ok = run_child({"/usr/bin/find",
                       {data.string(), "-type", "f", "-print0"},
                       std::nullopt,
                       platform::ChildOutput::file(fd),
                       {}});
  ::close(fd);
  ok = ok && run_child({"/usr/bin/xargs",
                        {"-0", "-a", list.string(), "-P",
                         std::to_string(std::max(1u, std::thread::hardware_concurrency())), "-n",
                         "32", "/usr/bin/sha1sum"},
                        std::nullopt,
                        {},
                        {}});
  double s = seconds_since(start);
  return ok ? s : -s;
}

double java_version_seconds(const fs::path& java) {
  auto start = Clock::now();
  bool ok = run_child({java, {"-version"}, std::nullopt, {}, {}});
  if (!ok) die("java -version failed");
  return seconds_since(start);
}

void print_row(const char* name, const std::vector<double>& ours, const std::vector<double>& base) {
  auto o = figures_of(ours);
  auto b = figures_of(base);
  fmt::print("| {} | {:.1f} / {:.1f} ms | {:.1f} / {:.1f} ms | {:.2f} | {:.2f} |\n", name,
             o.min * 1e3, o.median * 1e3, b.min * 1e3, b.median * 1e3, o.min / b.min,
             o.median / b.median);
}

int run(int argc, char** argv) {
  const auto args = testing::read_bench_args("world_bench", argc, argv);
  const int rounds = args.rounds;
  const auto latency = args.latency;
  const auto& java = args.java;
  if (args.trace) trace_launches();
  setenv("LC_ALL", "en_US.UTF-8", 1);
  set_ui_language(UiLanguage::English);

  auto built = Clock::now();
  testing::TestWorld world(args.options);
  fmt::print("world: {} asset objects, {:.1f} MB, built in {:.1f} s; {} ms added per request\n",
             args.options.vanilla_asset_sizes.size(), args.asset_bytes / 1e6, seconds_since(built),
             latency.count());

  std::vector<double> installs, curls, syncs, sums, launches, versions;
  std::vector<InstallPhases> phases;
  std::vector<std::string> urls;  // what the latest install fetched
  size_t fetched_files = 0;
  uint64_t fetched_bytes = 0;
  fmt::print("load average at the start: {}\n", load_average());
  {
    testing::TempDir dir("korvel-world-bench");
    Session warm_up(world, dir / "data");
    world.server().set_latency(latency);
    const size_t before = world.server().total_requests();
    const double s = warm_up.install();
    world.server().set_latency(std::chrono::milliseconds(0));
    auto requests = world.server().requests();
    for (size_t i = before; i < requests.size(); ++i) {
      if (requests[i].method != "GET") continue;
      urls.push_back(url_of(requests[i], world.base_url()));
      std::error_code ec;
      auto size = fs::file_size(world.root() / requests[i].path.substr(1), ec);
      fetched_bytes += ec ? 0 : size;
    }
    fmt::print("warm-up install (not counted): {:.2f} s, {} requests\n", s, urls.size());
  }
  for (int round = 0; round < rounds; ++round) {
    testing::TempDir dir("korvel-world-bench");
    const fs::path data = dir / "data";
    // Started right before its install in either order, so what the
    // backend does after its start meets the install alike.
    std::optional<Session> session;

    world.server().set_latency(latency);
    double install_s = 0, install_cpu = 0, curl_s = 0, curl_cpu = 0, server_cpu = 0;
    InstallPhases install_phases;
    auto run_install = [&] {
      session.emplace(world, data);
      const size_t before = world.server().total_requests();
      ::sync();
      const double self_at = cpu_seconds(RUSAGE_SELF);
      install_s = session->install(&install_phases);
      install_cpu = cpu_seconds(RUSAGE_SELF) - self_at;
      auto requests = world.server().requests();
      urls.clear();
      // What curl must fetch: the same files, so the same bytes.
      fetched_bytes = 0;
      for (size_t i = before; i < requests.size(); ++i) {
        if (requests[i].method != "GET") continue;
        urls.push_back(url_of(requests[i], world.base_url()));
        std::error_code ec;
        auto size = fs::file_size(world.root() / requests[i].path.substr(1), ec);
        fetched_bytes += ec ? 0 : size;
      }
      fetched_files = urls.size();
    };
    auto run_curl = [&] {
      ::sync();
      const double self_at = cpu_seconds(RUSAGE_SELF);
      const double children_at = cpu_seconds(RUSAGE_CHILDREN);
      curl_s = curl_seconds(urls, dir.path(), fetched_bytes);
      server_cpu = cpu_seconds(RUSAGE_SELF) - self_at;
      curl_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_at;
      if (curl_s < 0) fmt::print("round {}: curl failed or fetched other bytes\n", round + 1);
    };
    const bool install_first = round % 2 == 0;
    if (install_first) {
      run_install();
      run_curl();
    } else {
      run_curl();
      run_install();
    }
    world.server().set_latency(std::chrono::milliseconds(0));
    installs.push_back(install_s);
    curls.push_back(std::abs(curl_s));
    phases.push_back(install_phases);
    fmt::print(
        "round {} ({} first): install {:.2f} s ({:.2f} before its downloads, {:.2f} downloading, "
        "{:.2f} after; {} requests; CPU {:.2f} s with the server's), curl {:.2f} s (CPU {:.2f} s, "
        "the server's meanwhile {:.2f} s); load {}\n",
        round + 1, install_first ? "install" : "curl", install_s, install_phases.before,
        install_phases.downloads, install_phases.after, urls.size(), install_cpu, std::abs(curl_s),
        curl_cpu, server_cpu, load_average());

    const size_t synced_from = world.server().total_requests();
    for (int i = 0; i < kSyncs; ++i) {
      syncs.push_back(session->install());
      sums.push_back(std::abs(sha1sum_seconds(data, dir.path())));
    }
    if (size_t n = world.server().total_requests() - synced_from)
      fmt::print("round {}: the second syncs made {} requests\n", round + 1, n);

    for (int i = 0; i < kLaunches; ++i) {
      launches.push_back(session->launch());
      versions.push_back(java_version_seconds(java));
    }
    fmt::print("round {}: data directory {:.1f} MB; own runtime downloaded: {}\n", round + 1,
               bytes_below(data) / 1e6, fs::exists(data / "java") ? "yes" : "no");
  }

  fmt::print("\nfirst install: {} files, {:.1f} MB fetched\n", fetched_files, fetched_bytes / 1e6);
  fmt::print(
      "\n| figure | ours min / median | baseline min / median | ratio of mins | "
      "ratio of medians |\n|---|---|---|---:|---:|\n");
  print_row("first install vs curl --parallel-max 50", installs, curls);
  print_row("second sync vs find + xargs sha1sum", syncs, sums);
  print_row("click to spawn vs java -version", launches, versions);
  std::vector<double> paired, before, downloading, after;
  for (size_t i = 0; i < installs.size(); ++i) {
    paired.push_back(installs[i] / curls[i]);
    before.push_back(phases[i].before);
    downloading.push_back(phases[i].downloads);
    after.push_back(phases[i].after);
  }
  auto p = figures_of(paired);
  fmt::print(
      "first install / curl of the same round: min {:.2f}, median {:.2f}; the install's phases "
      "(medians): {:.2f} s before its first download, {:.2f} s downloading, {:.2f} s after the "
      "last\n",
      p.min, p.median, figures_of(before).median, figures_of(downloading).median,
      figures_of(after).median);
  auto l = figures_of(launches);
  auto v = figures_of(versions);
  fmt::print(
      "\ngoals: install <= 1.0 x curl: {:.2f} (paired median); second sync <= 1.1 x sha1sum: "
      "{:.2f}; click to spawn < 150 ms: {:.1f} ms, <= 1.2 x java -version: {:.2f} (medians)\n",
      p.median, figures_of(syncs).median / figures_of(sums).median, l.median * 1e3,
      l.median / v.median);
  fmt::print("load average at the end: {}\n", load_average());
  return 0;
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) { return korvel::run(argc, argv); }
