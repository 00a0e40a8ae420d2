// Hashes a generated tree with the size mix of a real game asset set, once
// through our local-file check and once with `sha1sum` run in parallel over
// all cores, and prints both wall times and their ratio.
//
// Usage: file_check_bench [asset-index.json] [scale]
//   scale (0 < scale <= 1) shrinks every file, for machines short on disk.

#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"
#include "utils/files.hpp"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

std::filesystem::path find_index(int argc, char** argv) {
  if (argc > 1) return argv[1];
  for (const char* rel : {"/../shared/fixtures/game/asset-index-5.json",
                          "/../../shared/fixtures/game/asset-index-5.json"}) {
    std::filesystem::path p = std::string(KORVEL_SOURCE_DIR) + rel;
    if (std::filesystem::exists(p)) return p;
  }
  return {};
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads every file once so both contenders start from a warm page cache.
void warm(const std::vector<FileCheckTask>& tasks) {
  std::vector<char> buf(1 << 20);
  for (const auto& t : tasks) {
    std::ifstream in(t.path, std::ios::binary);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto index_path = find_index(argc, argv);
  if (index_path.empty()) {
    std::cerr << "asset index not found; pass its path as the first argument\n";
    return 2;
  }
  double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  if (!(scale > 0 && scale <= 1)) scale = 1.0;

  nlohmann::json index;
  std::ifstream(index_path) >> index;
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
  for (const auto& [name, obj] : index.at("objects").items()) {
    auto size = static_cast<uint64_t>(static_cast<double>(obj.at("size").get<uint64_t>()) * scale);
    sizes.push_back(size);
    total += size;
  }

  testing::TempDir dir("korvel-hash-bench");
  struct statvfs vfs {};
  if (statvfs(dir.path().c_str(), &vfs) == 0) {
    uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (free_bytes < total * 2 && scale == 1.0) {
      scale = static_cast<double>(free_bytes) / 2.0 / static_cast<double>(total);
      std::printf("disk is short: scaling every file by %.3f\n", scale);
      total = 0;
      for (auto& s : sizes) {
        s = static_cast<uint64_t>(static_cast<double>(s) * scale);
        total += s;
      }
    }
  }

  // Generate the tree: objects/<2 hex digits>/<index>, random bytes.
  std::mt19937_64 rng(42);
  std::vector<FileCheckTask> tasks;
  std::string data;
  auto base_url = *Url::parse("http://127.0.0.1/objects/");
  for (size_t i = 0; i < sizes.size(); ++i) {
    data.resize(sizes[i]);
    for (size_t k = 0; k < data.size(); k += 8) {
      uint64_t r = rng();
      std::memcpy(data.data() + k, &r, std::min<size_t>(8, data.size() - k));
    }
    char bucket[3];
    std::snprintf(bucket, sizeof bucket, "%02zx", i % 256);
    auto path = dir.path() / "objects" / bucket / std::to_string(i);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    tasks.push_back(FileCheckTask{sizes[i], base_url, path, sha1_hex_of(data)});
  }
  std::printf("tree: %zu files, %.1f MB (size mix of %s%s)\n", sizes.size(),
              static_cast<double>(total) / 1e6, index_path.filename().c_str(),
              scale < 1.0 ? ", scaled down" : "");
  std::printf("logical processors: %zu\n", logical_processor_count());
  warm(tasks);

  size_t nproc = logical_processor_count();
  std::string baseline = "find '" + (dir.path() / "objects").string() +
                         "' -type f -print0 | xargs -0 -P" + std::to_string(nproc) +
                         " -n 32 sha1sum > /dev/null";

  const int rounds = 3;
  double best_ours = 1e9;
  double best_hash_only = 1e9;
  double best_base = 1e9;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    auto downloads = block_on(check_local_files(tasks, TaskHandle()));
    double ours = seconds_since(start);
    if (!downloads || !downloads->empty()) {
      std::fprintf(stderr, "check failed or found wrong files\n");
      return 1;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& t : tasks) paths.push_back(t.path);
    start = Clock::now();
    auto hashes = block_on(hash_files(paths));
    double hash_only = seconds_since(start);
    if (!hashes) return 1;

    start = Clock::now();
    if (std::system(baseline.c_str()) != 0) {
      std::fprintf(stderr, "baseline failed\n");
      return 1;
    }
    double base = seconds_since(start);
    std::printf("round %d: check_local_files %.3f s, hash_files %.3f s, sha1sum %.3f s\n",
                round + 1, ours, hash_only, base);
    best_ours = std::min(best_ours, ours);
    best_hash_only = std::min(best_hash_only, hash_only);
    best_base = std::min(best_base, base);
  }
  std::printf("\nbaseline: %s\n", baseline.c_str());
  std::printf("best of %d (warm cache):\n", rounds);
  std::printf("  check_local_files (status + hash + decide): %.3f s\n", best_ours);
  std::printf("  hash_files only:                            %.3f s\n", best_hash_only);
  std::printf("  find | xargs -P%zu sha1sum:                  %.3f s\n", nproc, best_base);
  std::printf("  ratio ours/sha1sum: %.2f (goal <= 1.00)\n", best_ours / best_base);
  return 0;
}
