// An installed instance with the file mix of a real game version (the asset
// sizes of `asset-index-5.json`, the libraries and client jar of
// `1.20.1.json`), nothing to download: `install_instance` in sync and in
// force sync (the verify: every file hashed), beside `find | xargs
// -P<processors> -n 32` of `sha1sum` and of `openssl dgst -sha1` over the
// same tree in the same round. The backend is on loopback and must see no
// request.
//
// Usage: install_instance_bench [scale]
//   scale (0 < scale <= 1) shrinks every file, for machines short on disk.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/install/install_job.hpp"
#include "testing/backend/install_backend.hpp"
#include "testing/file_tree.hpp"
#include "testing/java_fakes.hpp"
#include "testing/temp_dir.hpp"
#include "utils/files.hpp"
#include "utils/logging.hpp"

namespace {

using namespace korvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during a run can't distort a measured span.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Joins the first three fields of /proc/loadavg, the averages over 1, 5 and 15 minutes. Where the
// file can't be opened the strings stay empty and the result is just the two separating spaces.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void write_file(const fs::path& path, const std::string& text) {
  // An ofstream doesn't create directories, so the parent chain has to exist before the file is
  // opened.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Both the path of a generated library and its backend record are built from this name, so the two
// agree for the same index; index 3 gives bench.libs:lib3:1.0.
std::string library_name(size_t i) { return "bench.libs:lib" + std::to_string(i) + ":1.0"; }

}  // namespace

int main(int argc, char** argv) {
  double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  // Text that isn't a number comes out of atof as 0, and the negated test also catches NaN, so
  // "abc", 0, -1 and 2 each fall back to full size.
  if (!(scale > 0 && scale <= 1)) scale = 1.0;
  const auto index_path = testing::game_fixture("asset-index-5.json");
  const auto version_path = testing::game_fixture("1.20.1.json");
  nlohmann::json version;
  std::ifstream(version_path) >> version;
  std::vector<uint64_t> library_sizes;
  for (const auto& lib : version.at("libraries")) {
    // A library entry without an artifact has no size to take over, so it adds no file to the
    // tree.
    if (lib.contains("downloads") && lib["downloads"].contains("artifact")) {
      library_sizes.push_back(lib["downloads"]["artifact"].at("size").get<uint64_t>());
    }
  }
  uint64_t client_size = version.at("downloads").at("client").at("size").get<uint64_t>();
  auto asset_sizes = testing::asset_index_sizes(index_path);

  testing::TempDir dir("korvel-install-bench");
  uint64_t total = client_size;
  for (auto s : asset_sizes) total += s;
  for (auto s : library_sizes) total += s;
  // The total is the sum of the unscaled sizes, so the returned factor compares directly with the
  // requested scale and the smaller of the two is used.
  if (double fit = testing::scale_for_free_space(dir.path(), total); fit < scale) {
    scale = fit;
    std::printf("disk is short: scaling every file by %.3f\n", scale);
  }
  // Captures the scale by value, so it has to be created after the free space check has settled
  // it. Products are truncated: 1001 bytes at 0.5 become 500, and 1 byte becomes 0.
  auto scaled = [scale](std::vector<uint64_t> sizes) {
    for (auto& s : sizes) s = static_cast<uint64_t>(static_cast<double>(s) * scale);
    return sizes;
  };

  // The installed tree, and a backend publishing exactly it.
  const fs::path data = dir / "data";
  testing::InstallBackend backend("pack", "1.20.1");
  auto assets =
      testing::generate_files(data, scaled(asset_sizes), [](size_t, const std::string& sha1) {
        // Objects are spread over directories named by the first two digits of their hash: one
        // whose SHA-1 starts with ab12 goes to assets/objects/ab/ under its full hash.
        return "assets/objects/" + sha1.substr(0, 2) + "/" + sha1;
      });
  for (size_t i = 0; i < assets.size(); ++i) {
    backend.add_asset_record("bench/asset-" + std::to_string(i), assets[i].sha1, assets[i].size);
  }
  auto libraries = testing::generate_files(
      data, scaled(library_sizes),
      [](size_t i, const std::string&) {
        return "libraries/" + *library_relative_path(library_name(i));
      },
      7);
  // Index i must mean the same library here as in the path callback above, or the record would
  // describe another file's hash and size.
  for (size_t i = 0; i < libraries.size(); ++i) {
    backend.add_library_record(library_name(i), libraries[i].sha1, libraries[i].size);
  }
  auto client = testing::generate_files(
      data, scaled({client_size}),
      [](size_t, const std::string&) { return "versions/1.20.1/1.20.1.jar"; }, 9);
  // The records take hash and size from the generated files, not from the fixtures, since the
  // fixtures supply only the sizes and scaling may change even those.
  backend.set_client_record(client[0].sha1, client[0].size);
  write_file(*library_file_path(backend.metadata.authlib_injector.name, data),
             "authlib-injector jar");
  // Publishing comes after the last record is set and before index_bytes and meta_bytes are used.
  // Writing those very bytes to disk is what lets the stored meta.json match the manifest's hash,
  // so no download is needed.
  backend.publish();
  write_file(data / "assets/indexes/5.json", backend.index_bytes);
  write_file(data / "instances/pack/meta.json", backend.meta_bytes);
  const fs::path java = testing::fake_java(dir / "jdk/bin/java", "17.0.9", dir / "java-runs");

  std::vector<fs::path> paths;
  uint64_t bytes = 0;
  for (const auto* list : {&assets, &libraries, &client}) {
    for (const auto& f : *list) {
      paths.push_back(f.path);
      bytes += f.size;
    }
  }
  // The extra one is the authlib-injector jar, which is in none of the three lists; its few bytes
  // are left out of the megabytes.
  std::printf("tree: %zu files, %.1f MB%s\n", paths.size() + 1, static_cast<double>(bytes) / 1e6,
              scale < 1.0 ? " (scaled down)" : "");
  size_t nproc = logical_processor_count();
  std::printf("logical processors: %zu\n", nproc);
  // Reading the files in beforehand keeps disk speed out of the comparison, as whichever contender
  // ran first would otherwise pay for it.
  testing::warm_page_cache(paths);
  set_max_log_level(LogLevel::Warn);

  LocalInstance entry;
  // The entry has a source, so the job takes its backend path, and its id leads to instances/pack,
  // where meta.json was written above.
  entry.handle = InstanceHandle(backend.key());
  entry.id = "pack";
  entry.source = backend.source();
  entry.last_synced_sha1 = backend.manifest->instances[0].sha1;
  auto [jobs_tx, jobs_rx] = make_channel<JobEvent>();
  auto [ui_tx, ui_rx] = make_channel<BackendEvent>();
  // Builds a fresh request for each call, because the job consumes it, and returns the seconds
  // taken. A failed install ends the whole program, since its time would mean nothing in a median.
  auto run = [&](bool force) -> double {
    auto services = std::make_shared<JobServices>();
    services->ui_events = ui_tx;
    services->job_events = jobs_tx;
    services->java = {backend.server.url_of("/"),
                      JavaSearchPlaces{[] { return std::vector<JavaInstallation>(); },
                                       testing::env_with_path((dir / "bin").string())}};
    auto loop = std::make_shared<LoopSnapshot>();
    loop->data_dir = data;
    loop->local_instances = {entry};
    loop->catalogs = backend.catalogs();
    InstallRequest r;
    r.instance_key = backend.key();
    r.services = std::move(services);
    r.loop = std::move(loop);
    r.options.force = force;
    r.java_path = java.string();
    r.tasks = TaskReporter(r.instance_key, jobs_tx);
    // The clock starts once the request is complete and is read before the channels are emptied,
    // so neither the setup nor the cleanup counts.
    auto start = Clock::now();
    auto got = block_on(install_instance(std::move(r)));
    double took = seconds_since(start);
    if (!got) {
      std::fprintf(stderr, "install failed: %s\n", fmt::format("{:#}", got.error()).c_str());
      std::exit(1);
    }
    // Both channels live across all runs; without draining, the events of earlier runs would pile
    // up in them.
    while (jobs_rx.try_receive().value) {
    }
    while (ui_rx.try_receive().value) {
    }
    return took;
  };

  run(false);  // the first run writes the natives marker
  const std::string sha1sum = testing::parallel_sha1sum_command(data, nproc);
  const std::string openssl = testing::parallel_openssl_sha1_command(data, nproc);
  // The measured time includes starting the shell and the hashing processes. A nonzero status ends
  // the program, as a baseline that stopped early would look too fast.
  auto timed = [](const std::string& command) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "baseline failed: %s\n", command.c_str());
      std::exit(1);
    }
    return seconds_since(start);
  };
  // Sorts its own copy, so the caller's values stay in round order. The vector must not be empty;
  // with 7 values it returns index 3, the fourth smallest.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("load average at the start: %s\n", load_average().c_str());
  const int rounds = 7;
  std::vector<double> syncs, forces, sums, ssls, force_to_ssl;
  for (int round = 0; round < rounds; ++round) {
    // The order turns each round, so that none always follows another.
    double sync = 0, force = 0, sum = 0, ssl = 0;
    // Round 0 runs sync, force sync, sha1sum, openssl; round 1 starts with force sync and ends
    // with sync. After four rounds each has held each position once.
    for (int k = 0; k < 4; ++k) {
      switch ((k + round) % 4) {
        case 0: sync = run(false); break;
        case 1: force = run(true); break;
        case 2: sum = timed(sha1sum); break;
        default: ssl = timed(openssl); break;
      }
    }
    std::printf("round %d: sync %.3f s, force sync %.3f s, sha1sum %.3f s, openssl %.3f s\n",
                round + 1, sync, force, sum, ssl);
    syncs.push_back(sync);
    forces.push_back(force);
    sums.push_back(sum);
    ssls.push_back(ssl);
    // Dividing within a round pairs two times taken under similar load, so a slow spell of the
    // machine tends to cancel out. The sha1sum ratio below divides the two medians instead.
    force_to_ssl.push_back(force / ssl);
  }
  std::printf("load average at the end: %s\n", load_average().c_str());
  std::printf("\nbaselines: %s\n           %s\n", sha1sum.c_str(), openssl.c_str());
  std::printf("medians of %d rounds (warm cache; best in brackets):\n", rounds);
  auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("  install_instance, sync:        %.3f s [%.3f] (goal < 1 s)\n", median(syncs),
              best(syncs));
  std::printf("  install_instance, force sync:  %.3f s [%.3f] (goal < 1 s)\n", median(forces),
              best(forces));
  std::printf("  xargs -P%zu sha1sum:            %.3f s [%.3f]\n", nproc, median(sums), best(sums));
  std::printf("  xargs -P%zu openssl dgst -sha1: %.3f s [%.3f]\n", nproc, median(ssls), best(ssls));
  std::printf("  ratio force sync / sha1sum:    %.2f of the medians (goal <= 1.10)\n",
              median(forces) / median(sums));
  std::printf("  ratio force sync / openssl:    %.2f paired per round (goal <= 0.50)\n",
              median(force_to_ssl));
  std::printf("requests that reached the server: %zu (goal 0)\n", backend.server.total_requests());
  // The exit status reflects only whether the server saw a request; the time and ratio goals are
  // printed but don't fail the run.
  return backend.server.total_requests() == 0 ? 0 : 1;
}
