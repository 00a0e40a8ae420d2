// Wall time of fetching a realistic instance (the objects of a real asset
// index, generated content) from a loopback server that adds 20 ms to every
// request: the adaptive downloader, the same engine at fixed concurrency,
// curl --parallel and aria2c on the same file list, and the floor
// files x latency / 50 + bytes / loopback throughput measured in this run.
// Beside the wall time: the connections each contender opened (counted by
// the server) and its CPU time (user + system: ours from getrusage of this
// process around the run, the tools' from getrusage of their children).
//
// Usage: adaptive_download_bench [asset-index.json] [max-files] [latency-ms]

#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "testing/file_tree.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"
#include "utils/adaptive_download.hpp"

namespace fs = std::filesystem;
using namespace korvel;
using Clock = std::chrono::steady_clock;
using testing::bytes_below;

namespace {

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

struct RunResult {
  std::string name;
  double seconds = 0;
  bool ok = false;
  std::string note{};
  size_t connections = 0;
  double cpu = 0;
};

double run_command(const std::string& cmd) {
  auto start = Clock::now();
  int rc = std::system(cmd.c_str());
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  return rc == 0 ? s : -s;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path index_path = argc > 1 ? fs::path(argv[1]) : testing::game_fixture("asset-index-5.json");
  size_t max_files = argc > 2 ? std::stoul(argv[2]) : SIZE_MAX;
  const std::chrono::milliseconds kLatency(argc > 3 ? std::stol(argv[3]) : 20);
  std::ifstream in(index_path);
  if (!in) {
    fmt::print(stderr, "asset index not found; pass its path\n");
    return 2;
  }
  auto index = nlohmann::json::parse(in);
  std::vector<uint64_t> sizes;
  for (const auto& [name, obj] : index.at("objects").items()) {
    sizes.push_back(obj.at("size").get<uint64_t>());
    if (sizes.size() >= max_files) break;
  }
  uint64_t total_bytes = 0;
  for (auto s : sizes) total_bytes += s;

  testing::HttpTestServer server(
      {.max_connections = 96, .latency = kLatency, .keep_alive = std::chrono::seconds(5)});
  std::mt19937_64 rng(42);
  std::vector<std::string> paths;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string body(sizes[i], '\0');
    for (size_t j = 0; j < body.size(); j += 8) {
      uint64_t v = rng();
      std::memcpy(body.data() + j, &v, std::min<size_t>(8, body.size() - j));
    }
    paths.push_back(fmt::format("/objects/{:02x}/{}", i % 256, i));
    server.serve_file(paths.back(), std::move(body));
  }
  // One large body for the loopback throughput.
  constexpr size_t kProbe = 128u << 20;
  server.serve_file("/probe", std::string(kProbe, 'p'));

  fmt::print("{} files, {:.1f} MB, {} ms added per request\n", sizes.size(), total_bytes / 1e6,
             kLatency.count());

  testing::TempDir work("korvel-bench");
  std::vector<RunResult> results;

  // Loopback throughput: one request for the probe body, discarded.
  double probe_s =
      std::abs(run_command(fmt::format("curl -s -o /dev/null {}", server.url("/probe"))));
  probe_s -= std::chrono::duration<double>(kLatency).count();
  // The server's own CPU time is in this process's figure too; the tools'
  // runs show how much that is (their server time lands here as well).
  size_t connections_before = server.connections_accepted();
  auto connections_since = [&] {
    size_t now = server.connections_accepted();
    size_t n = now - connections_before;
    connections_before = now;
    return n;
  };
  double loopback_bps = kProbe / probe_s;
  double floor_s = sizes.size() * std::chrono::duration<double>(kLatency).count() / 50 +
                   total_bytes / loopback_bps;

  auto engine_run = [&](std::string name, std::optional<size_t> fixed) {
    fs::path dest = work / name;
    std::vector<DownloadTask> tasks;
    for (size_t i = 0; i < sizes.size(); ++i)
      tasks.push_back(DownloadTask{sizes[i], server.url_of(paths[i]), dest / paths[i].substr(1)});
    AdaptiveDownloadOptions options;
    options.fixed_concurrency = fixed;
    connections_since();
    double cpu_start = cpu_seconds(RUSAGE_SELF);
    auto start = Clock::now();
    auto r = block_on(adaptive_download(std::move(tasks), TaskHandle(), dest / ".tmp", options));
    RunResult res{name, std::chrono::duration<double>(Clock::now() - start).count(), r.has_value()};
    res.cpu = cpu_seconds(RUSAGE_SELF) - cpu_start;
    res.connections = connections_since();
    if (!r) res.note = r.error().display();
    fs::remove_all(dest / ".tmp");
    if (res.ok && bytes_below(dest) != total_bytes) {
      res.ok = false;
      res.note = "incomplete";
    }
    fs::remove_all(dest);
    results.push_back(res);
  };

  double curl_server_cpu = 0;
  engine_run("adaptive", std::nullopt);
  engine_run("fixed 4", 4);
  engine_run("fixed 16", 16);
  engine_run("fixed 50", 50);

  {
    fs::path dest = work / "curl";
    fs::path cfg = work / "curl.cfg";
    std::ofstream out(cfg);
    for (const auto& p : paths)
      out << "url = \"" << server.url(p) << "\"\noutput = \"" << (dest / p.substr(1)).string()
          << "\"\n";
    out.close();
    connections_since();
    double self_start = cpu_seconds(RUSAGE_SELF);
    double child_start = cpu_seconds(RUSAGE_CHILDREN);
    double s = run_command(fmt::format(
        "curl -s --parallel --parallel-max 50 --create-dirs -K {} > /dev/null", cfg.string()));
    RunResult res{"curl --parallel-max 50", std::abs(s), s > 0};
    res.connections = connections_since();
    res.cpu = cpu_seconds(RUSAGE_CHILDREN) - child_start;
    curl_server_cpu = cpu_seconds(RUSAGE_SELF) - self_start;
    if (res.ok && bytes_below(dest) != total_bytes)
      res = {res.name, res.seconds, false, "incomplete"};
    fs::remove_all(dest);
    results.push_back(res);
  }
  {
    fs::path dest = work / "aria2";
    fs::path list = work / "aria2.txt";
    std::ofstream out(list);
    for (const auto& p : paths) {
      fs::path target = dest / p.substr(1);
      out << server.url(p) << "\n  dir=" << target.parent_path().string()
          << "\n  out=" << target.filename().string() << "\n";
    }
    out.close();
    connections_since();
    double child_start = cpu_seconds(RUSAGE_CHILDREN);
    double s = run_command(
        fmt::format("aria2c -q -j16 --allow-overwrite=true --auto-file-renaming=false "
                    "--file-allocation=none --console-log-level=error -i {} > /dev/null",
                    list.string()));
    RunResult res{"aria2c -j16", std::abs(s), s > 0};
    res.connections = connections_since();
    res.cpu = cpu_seconds(RUSAGE_CHILDREN) - child_start;
    if (res.ok && bytes_below(dest) != total_bytes)
      res = {res.name, res.seconds, false, "incomplete"};
    fs::remove_all(dest);
    results.push_back(res);
  }

  fmt::print("loopback throughput {:.0f} MB/s; floor {:.2f} s\n\n", loopback_bps / 1e6, floor_s);
  fmt::print(
      "| run | wall time (s) | x floor | connections | CPU (s) |\n|---|---:|---:|---:|---:|\n");
  for (const auto& r : results)
    fmt::print("| {} | {:.2f}{} | {:.2f} | {} | {:.2f} |\n", r.name, r.seconds,
               r.ok ? "" : " (failed: " + r.note + ")", r.seconds / floor_s, r.connections, r.cpu);
  fmt::print("| floor | {:.2f} | 1.00 | | |\n", floor_s);
  fmt::print(
      "\nOur CPU figures include the test server's, which served curl's run with {:.2f} s.\n",
      curl_server_cpu);

  double adaptive = results[0].seconds;
  double best_fixed = std::min({results[1].seconds, results[2].seconds, results[3].seconds});
  double curl = results[4].seconds;
  fmt::print("\nadaptive / best fixed = {:.2f} (goal <= 1.0)\n", adaptive / best_fixed);
  fmt::print("adaptive / curl = {:.2f} (goal <= 1.0)\n", adaptive / curl);
  fmt::print("adaptive / floor = {:.2f} (goal <= 1.5)\n", adaptive / floor_s);
  double own_cpu = results[0].cpu - curl_server_cpu;
  fmt::print("adaptive CPU without the server's / curl CPU = {:.2f} (goal <= 1.5)\n",
             own_cpu / results[4].cpu);
  fmt::print("adaptive connections / curl connections = {} / {}\n", results[0].connections,
             results[4].connections);
  return 0;
}
