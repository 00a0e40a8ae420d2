// Fetching a realistic instance (the object sizes of a real asset index,
// random contents) from a loopback server that runs in a process of its own,
// so that its CPU time is nobody's: the adaptive downloader beside
// `curl --parallel --parallel-max 50` of the same files and the floor
//   files x latency / 50 + bytes / loopback throughput,
// the throughput being that of one large body fetched with curl in the same
// round. Per contender: wall time, CPU time (user + system: ours from
// getrusage of this process, curl's from wait4 of its process), the
// voluntary context switches (from the same), the
// connections the server accepted and the peak resident memory (ours from
// VmHWM, reset before each run; curl's from wait4 of its process, which a
// small spawner process starts so that none of this one's memory is
// counted as curl's).
//
// At each added latency, rounds of all contenders in an order rotated by one
// each round, with a sync before each contender. Figures are medians over
// the rounds; ratios are medians of the ratios within a round (paired). The
// goals are judged on "adaptive sha1", the downloader as installs run it;
// its CPU against curl's plus that of `openssl dgst -sha1` over the files
// curl wrote, run right after curl in the same round (curl hashes nothing).
//
// Contenders: "adaptive" (the downloader with no SHA-1, each run on a fresh
// HTTP engine, so on fresh connections as curl), "adaptive sha1" (each task
// with the SHA-1 of its body, as installs always give it), "fixed 50" (the
// same engine at 50 transfers), "curl", "probe" (the throughput of the
// floor); with "aria2" also `aria2c -j16`.
//
// Usage: adaptive_download_bench [rounds=N] [latencies=0,20] [files=N]
//                                [index=asset-index.json] [aria2]
//                                [lanes=N] (the HTTP engine's, default
//                                half the processors, at most 4)
//                                [only=name,name] (those contenders alone,
//                                "_" for a space, no goals; for profiling)

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/file_tree.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"
#include "utils/adaptive_download.hpp"
#include "utils/file_check.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace korvel;
using Clock = std::chrono::steady_clock;
using testing::bytes_below;

namespace {

constexpr size_t kProbeBytes = 128u << 20;

// The contender the goals are judged on: as installs run, every body hashed.
constexpr const char* kJudged = "adaptive sha1";

double seconds_of(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

double cpu_of(const rusage& u) { return seconds_of(u.ru_utime) + seconds_of(u.ru_stime); }

double self_cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return cpu_of(u);
}

long self_switches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The peak resident memory of this process since the last reset, in MB.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_memory_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// A line-based exchange with the server process.
class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  void send(const std::string& line) {
    std::string out = line + "\n";
    if (::write(fd_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
      fmt::print(stderr, "bench: server channel broke\n");
      std::exit(1);
    }
  }
  std::string receive() {
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[65536];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) {
        fmt::print(stderr, "bench: server channel closed\n");
        std::exit(1);
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

std::string object_path(size_t i) { return fmt::format("/objects/{:02x}/{}", i % 256, i); }

// The server process: serves the objects and the probe body, answers
// "latency MS" and "connections", ends at "quit" or when the bench is gone.
[[noreturn]] void serve(int fd, const std::vector<uint64_t>& sizes) {
  Channel channel(fd);
  testing::HttpTestServer server(
      {.max_connections = 96, .latency = {}, .keep_alive = std::chrono::seconds(5)});
  std::mt19937_64 rng(42);
  std::string hashes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string body(sizes[i], '\0');
    for (size_t j = 0; j < body.size(); j += 8) {
      uint64_t v = rng();
      std::memcpy(body.data() + j, &v, std::min<size_t>(8, body.size() - j));
    }
    hashes += sha1_hex_of(body) + " ";
    server.serve_file(object_path(i), std::move(body));
  }
  server.serve_file("/probe", std::string(kProbeBytes, 'p'));
  channel.send(fmt::format("{} {}", server.port(), hashes));
  for (;;) {
    std::string line = channel.receive();
    if (line.starts_with("latency ")) {
      server.set_latency(std::chrono::milliseconds(std::stol(line.substr(8))));
      channel.send("ok");
    } else if (line == "connections") {
      channel.send(std::to_string(server.connections_accepted()));
    } else {
      break;
    }
  }
  server.stop();
  std::_Exit(0);
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  double cpu = 0;
  double peak_mb = 0;
  long switches = 0;  // voluntary context switches
};

// Runs a program to its end with its output discarded; its own CPU time and
// peak memory from wait4. Called in the spawner process only: a child's
// maxrss takes in the memory its parent had when it was made (the program
// replaces that image, but the kernel counts the old one's peak), so it
// must come from a process as small as the spawner.
ChildRun run_child(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ChildRun out;
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return out;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.cpu = cpu_of(usage);
  out.peak_mb = usage.ru_maxrss / 1024.0;
  out.switches = usage.ru_nvcsw;
  return out;
}

// The spawner process: runs each command line it gets (arguments split by
// tabs) and answers with its figures; its first line is its own peak memory.
// Ends at an empty line.
[[noreturn]] void spawner(int fd) {
  Channel channel(fd);
  channel.send(fmt::format("{:.1f}", peak_memory_mb()));
  for (;;) {
    std::string line = channel.receive();
    if (line.empty()) std::_Exit(0);
    std::vector<std::string> args;
    std::stringstream ss(line);
    for (std::string a; std::getline(ss, a, '\t');) args.push_back(a);
    ChildRun run = args.empty() ? ChildRun{} : run_child(args);
    channel.send(fmt::format("{} {} {} {} {}", run.ok ? 1 : 0, run.seconds, run.cpu, run.peak_mb,
                             run.switches));
  }
}

// The bench's end of the spawner.
class Spawner {
 public:
  Spawner(int fd, pid_t pid) : channel_(fd), pid_(pid) {
    own_peak_mb_ = std::stod(channel_.receive());
  }
  ~Spawner() {
    channel_.send("");
    waitpid(pid_, nullptr, 0);
  }
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;
  double own_peak_mb() const { return own_peak_mb_; }
  ChildRun run(const std::vector<std::string>& args) {
    channel_.send(fmt::format("{}", fmt::join(args, "\t")));
    std::stringstream answer(channel_.receive());
    ChildRun out;
    int ok = 0;
    answer >> ok >> out.seconds >> out.cpu >> out.peak_mb >> out.switches;
    out.ok = ok == 1;
    return out;
  }

 private:
  Channel channel_;
  pid_t pid_;
  double own_peak_mb_ = 0;
};

struct Figures {
  bool ok = false;
  double wall = 0;
  double cpu = 0;
  double connections = 0;
  double peak_mb = 0;
  double switches = 0;
  // curl: the CPU of `openssl dgst -sha1` over the files it wrote.
  double hash_cpu = 0;
  std::string note{};
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Options {
  int rounds = 5;
  std::vector<long> latencies{0, 20};
  size_t max_files = SIZE_MAX;
  fs::path index;
  bool aria2 = false;
  // The engine's lanes; by default as on this machine.
  size_t lanes = default_http_lanes();
  // Only these contenders, by name ("_" for a space; profiling).
  std::vector<std::string> only;
};

Options parse(int argc, char** argv) {
  Options o;
  o.index = testing::game_fixture("asset-index-5.json");
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto eq = arg.find('=');
    std::string key = arg.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (key == "rounds") {
      o.rounds = std::max(1, std::stoi(value));
    } else if (key == "latencies") {
      o.latencies.clear();
      std::stringstream ss(value);
      for (std::string item; std::getline(ss, item, ',');) o.latencies.push_back(std::stol(item));
    } else if (key == "files") {
      o.max_files = std::stoul(value);
    } else if (key == "index") {
      o.index = value;
    } else if (key == "only") {
      std::replace(value.begin(), value.end(), '_', ' ');
      std::stringstream ss(value);
      for (std::string item; std::getline(ss, item, ',');) o.only.push_back(item);
    } else if (key == "lanes") {
      o.lanes = std::max<size_t>(1, std::stoul(value));
    } else if (key == "aria2") {
      o.aria2 = true;
    } else {
      fmt::print(stderr, "unknown argument {}\n", arg);
      std::exit(2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (options.index.empty() || !fs::exists(options.index)) {
    fmt::print(stderr, "asset index not found; pass index=PATH\n");
    return 2;
  }
  // The spawner first, while this process is at its smallest.
  int spawn_fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, spawn_fds) != 0) return 1;
  pid_t spawner_pid = fork();
  if (spawner_pid < 0) return 1;
  if (spawner_pid == 0) {
    ::close(spawn_fds[0]);
    spawner(spawn_fds[1]);
  }
  ::close(spawn_fds[1]);
  Spawner tools(spawn_fds[0], spawner_pid);

  std::vector<uint64_t> sizes = testing::asset_index_sizes(options.index);
  if (sizes.size() > options.max_files) sizes.resize(options.max_files);
  uint64_t total_bytes = 0;
  for (auto s : sizes) total_bytes += s;

  // The server process is forked before this one starts any thread.
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;
  pid_t server_pid = fork();
  if (server_pid < 0) return 1;
  if (server_pid == 0) {
    ::close(fds[0]);
    serve(fds[1], sizes);
  }
  ::close(fds[1]);
  Channel server(fds[0]);
  std::vector<std::string> hashes;
  uint16_t port = 0;
  {
    std::stringstream ready(server.receive());
    ready >> port;
    for (std::string h; ready >> h;) hashes.push_back(h);
  }
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  auto connections = [&] {
    server.send("connections");
    return std::stoul(server.receive());
  };

  fmt::print(
      "{} files, {:.1f} MB; {} rounds at {} ms added per request; {} logical processors; {} HTTP "
      "lanes\n",
      sizes.size(), total_bytes / 1e6, options.rounds, fmt::join(options.latencies, " and "),
      std::thread::hardware_concurrency(), options.lanes);
  fmt::print("load average at the start: {}\n", load_average());
  fmt::print(
      "the tools run from a spawner of {:.1f} MB peak; their peak memory is their own (no figure "
      "of theirs can be below that)\n",
      tools.own_peak_mb());

  testing::TempDir work("korvel-bench");
  const fs::path curl_config = work / "curl.cfg";
  const fs::path aria2_list = work / "aria2.txt";
  {
    std::ofstream curl(curl_config);
    std::ofstream aria2(aria2_list);
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string p = object_path(i);
      curl << "url = \"" << base << p << "\"\noutput = \"" << (work / "curl" / p.substr(1)).string()
           << "\"\n";
      fs::path target = work / "aria2" / p.substr(1);
      aria2 << base << p << "\n  dir=" << target.parent_path().string()
            << "\n  out=" << target.filename().string() << "\n";
    }
  }

  auto engine_run = [&](const std::string& name, std::optional<size_t> fixed, bool sha1) {
    const fs::path dest = work / "engine";
    std::vector<DownloadTask> tasks;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string p = object_path(i);
      DownloadTask t{sizes[i], *Url::parse(base + p), dest / p.substr(1)};
      if (sha1) t.sha1 = hashes.at(i);
      tasks.push_back(std::move(t));
    }
    AdaptiveDownloadOptions o;
    o.fixed_concurrency = fixed;
    o.engine = make_http_engine(options.lanes);
    size_t before = connections();
    reset_peak_memory();
    long switches_start = self_switches();
    double cpu_start = self_cpu();
    auto start = Clock::now();
    auto r = block_on(adaptive_download(std::move(tasks), TaskHandle(), dest / ".tmp", o));
    Figures f;
    f.wall = std::chrono::duration<double>(Clock::now() - start).count();
    o.engine.reset();  // its thread ends; its time stays in this process's
    f.cpu = self_cpu() - cpu_start;
    f.switches = static_cast<double>(self_switches() - switches_start);
    f.peak_mb = peak_memory_mb();
    f.connections = static_cast<double>(connections() - before);
    f.ok = r.has_value();
    if (!r) f.note = r.error().display();
    fs::remove_all(dest / ".tmp");
    if (f.ok && bytes_below(dest) != total_bytes) {
      f.ok = false;
      f.note = name + ": incomplete";
    }
    fs::remove_all(dest);
    return f;
  };
  // `openssl dgst -sha1` of every file curl wrote, at their places.
  std::vector<std::string> hash_args = {"openssl", "dgst", "-sha1"};
  for (size_t i = 0; i < sizes.size(); ++i)
    hash_args.push_back((work / "curl" / object_path(i).substr(1)).string());
  // `dir`: where the tool puts the files, empty when it keeps none; `hash`:
  // hash them afterwards.
  auto tool_run = [&](const std::string& dir, const std::vector<std::string>& args,
                      bool hash = false) {
    size_t before = connections();
    ChildRun run = tools.run(args);
    Figures f{run.ok,      run.seconds,
              run.cpu,     static_cast<double>(connections() - before),
              run.peak_mb, static_cast<double>(run.switches)};
    if (dir.empty()) return f;
    if (f.ok && bytes_below(work / dir) != total_bytes) {
      f.ok = false;
      f.note = dir + ": incomplete";
    }
    if (f.ok && hash) {
      ChildRun hashed = tools.run(hash_args);
      f.hash_cpu = hashed.cpu;
      if (!hashed.ok) {
        f.ok = false;
        f.note = "openssl dgst -sha1 failed";
      }
    }
    fs::remove_all(work / dir);
    return f;
  };

  using Run = std::function<Figures()>;
  std::vector<std::pair<std::string, Run>> contenders = {
      {"probe",
       [&] {
         return tool_run("", {"curl", "-s", "-o", "/dev/null", base + "/probe"});
       }},
      {"adaptive", [&] { return engine_run("adaptive", std::nullopt, false); }},
      {"adaptive sha1", [&] { return engine_run("adaptive sha1", std::nullopt, true); }},
      {"fixed 50", [&] { return engine_run("fixed 50", 50, false); }},
      {"curl",
       [&] {
         return tool_run("curl",
                         {"curl", "-s", "--parallel", "--parallel-max", "50", "--create-dirs", "-K",
                          curl_config.string()},
                         true);
       }},
  };
  if (options.aria2)
    contenders.emplace_back("aria2c -j16", [&] {
      return tool_run("aria2", {"aria2c", "-q", "-j16", "--allow-overwrite=true",
                                "--auto-file-renaming=false", "--file-allocation=none",
                                "--console-log-level=error", "-i", aria2_list.string()});
    });

  if (!options.only.empty()) {
    std::erase_if(contenders, [&](const auto& c) {
      return std::find(options.only.begin(), options.only.end(), c.first) == options.only.end();
    });
    for (int round = 0; round < options.rounds; ++round)
      for (long latency_ms : options.latencies) {
        server.send(fmt::format("latency {}", latency_ms));
        server.receive();
        for (const auto& [name, run] : contenders) {
          ::sync();
          Figures f = run();
          fmt::print(
              "{} ms, {}: {:.2f} s, CPU {:.2f} s{}, {:.0f} voluntary switches, {:.0f} "
              "connections{}\n",
              latency_ms, name, f.wall, f.cpu,
              f.hash_cpu > 0 ? fmt::format(" (openssl dgst -sha1 {:.2f} s)", f.hash_cpu) : "",
              f.switches, f.connections, f.ok ? "" : " failed: " + f.note);
        }
      }
    server.send("quit");
    waitpid(server_pid, nullptr, 0);
    return 0;
  }

  struct Goal {
    std::string text;
    bool met;
  };
  std::vector<std::string> summary;
  for (long latency_ms : options.latencies) {
    server.send(fmt::format("latency {}", latency_ms));
    server.receive();
    const double latency = latency_ms / 1e3;
    // Per contender, per round.
    std::map<std::string, std::vector<Figures>> runs;
    std::vector<double> floors;
    fmt::print("\n## {} ms added per request\n\n", latency_ms);
    for (int round = 0; round < options.rounds; ++round) {
      std::string order;
      for (size_t k = 0; k < contenders.size(); ++k) {
        const auto& [name, run] = contenders[(k + round) % contenders.size()];
        ::sync();
        Figures f = run();
        runs[name].push_back(f);
        order += (k ? ", " : "") + name;
        if (!f.ok) fmt::print("round {}: {} failed {}\n", round + 1, name, f.note);
      }
      double probe = std::max(1e-3, runs["probe"].back().wall - latency);
      double throughput = kProbeBytes / probe;
      floors.push_back(sizes.size() * latency / 50 + total_bytes / throughput);
      const Figures& a = runs[kJudged].back();
      const Figures& c = runs["curl"].back();
      fmt::print(
          "round {} ({}): loopback {:.0f} MB/s, floor {:.2f} s; adaptive sha1 {:.2f} s, CPU {:.2f} "
          "s, {} switches, {} connections; curl {:.2f} s, CPU {:.2f} s (+ sha1 {:.2f} s), {} "
          "switches, {} connections; load {}\n",
          round + 1, order, throughput / 1e6, floors.back(), a.wall, a.cpu, a.switches,
          a.connections, c.wall, c.cpu, c.hash_cpu, c.switches, c.connections, load_average());
    }

    auto paired = [&](const std::string& name, auto&& ratio) {
      std::vector<double> v;
      for (int r = 0; r < options.rounds; ++r) v.push_back(ratio(runs[name][r], r));
      return median(v);
    };
    auto of = [&](const std::string& name, double Figures::*field) {
      std::vector<double> v;
      for (const auto& f : runs[name]) v.push_back(f.*field);
      return median(v);
    };
    fmt::print("\nmedian floor {:.2f} s\n\n", median(floors));
    // curl's CPU with that of hashing what it wrote: what an install's
    // download costs at the least.
    auto curl_sha1 = [&](int r) { return runs["curl"][r].cpu + runs["curl"][r].hash_cpu; };
    fmt::print(
        "| contender | wall (s) | x floor | x curl | CPU (s) | CPU x curl | CPU x (curl + sha1) | "
        "voluntary switches | connections | peak memory (MB) |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& [name, run] : contenders) {
      if (name == "probe") continue;
      bool all_ok =
          std::all_of(runs[name].begin(), runs[name].end(), [](const Figures& f) { return f.ok; });
      fmt::print(
          "| {}{} | {:.2f} | {:.2f} | {:.2f} | {:.2f} | {:.2f} | {:.2f} | {:.0f} | {:.0f} | {:.0f} "
          "|\n",
          name, all_ok ? "" : " (failed runs)", of(name, &Figures::wall),
          paired(name, [&](const Figures& f, int r) { return f.wall / floors[r]; }),
          paired(name, [&](const Figures& f, int r) { return f.wall / runs["curl"][r].wall; }),
          of(name, &Figures::cpu),
          paired(name, [&](const Figures& f, int r) { return f.cpu / runs["curl"][r].cpu; }),
          paired(name, [&](const Figures& f, int r) { return f.cpu / curl_sha1(r); }),
          of(name, &Figures::switches), of(name, &Figures::connections),
          of(name, &Figures::peak_mb));
    }
    fmt::print("| openssl dgst -sha1 of curl's files | | | | {:.2f} | | | | | |\n",
               of("curl", &Figures::hash_cpu));
    double wall_floor =
        paired(kJudged, [&](const Figures& f, int r) { return f.wall / floors[r]; });
    double wall_curl =
        paired(kJudged, [&](const Figures& f, int r) { return f.wall / runs["curl"][r].wall; });
    double cpu_curl =
        paired(kJudged, [&](const Figures& f, int r) { return f.cpu / curl_sha1(r); });
    double ours_conn = of(kJudged, &Figures::connections);
    double curl_conn = of("curl", &Figures::connections);
    std::vector<Goal> goals = {
        {fmt::format("wall / floor {:.2f} (<= 1.05)", wall_floor), wall_floor <= 1.05},
        {fmt::format("wall / curl {:.2f} (<= 1.00)", wall_curl), wall_curl <= 1.0},
        {fmt::format("CPU / (curl + sha1) {:.2f} (<= 1.10)", cpu_curl), cpu_curl <= 1.1},
        {fmt::format("connections {:.0f} vs curl {:.0f} (<= {:.0f})", ours_conn, curl_conn,
                     curl_conn * 1.1),
         ours_conn <= curl_conn * 1.1},
    };
    std::string line = fmt::format("{} ms, {} (paired medians of {} rounds):", latency_ms, kJudged,
                                   options.rounds);
    for (const auto& g : goals) line += fmt::format(" {} {};", g.text, g.met ? "met" : "MISSED");
    line += fmt::format(" peak memory {:.0f} MB, curl's {:.0f} MB", of(kJudged, &Figures::peak_mb),
                        of("curl", &Figures::peak_mb));
    summary.push_back(line);
  }
  server.send("quit");
  waitpid(server_pid, nullptr, 0);

  fmt::print("\nload average at the end: {}\n\n", load_average());
  for (const auto& line : summary) fmt::print("{}\n", line);
  return 0;
}
