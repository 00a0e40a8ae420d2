// Hashes a generated tree with the size mix of a real game asset set, once
// through our local-file check and once with `sha1sum` run in parallel over
// all cores, and prints both wall times and their ratio.
//
// Usage: file_check_bench [asset-index.json] [scale]
//   scale (0 < scale <= 1) shrinks every file, for machines short on disk.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/file_tree.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"
#include "utils/files.hpp"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path index_path =
      argc > 1 ? std::filesystem::path(argv[1]) : testing::game_fixture("asset-index-5.json");
  double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  // The negated test also turns away NaN. `std::atof` gives 0 for text that is no number, so
  // "abc", "0" and "2" all end up as 1.0.
  if (!(scale > 0 && scale <= 1)) scale = 1.0;

  auto sizes = testing::asset_index_sizes(index_path, scale);
  uint64_t total = 0;
  for (auto s : sizes) total += s;

  testing::TempDir dir("korvel-hash-bench");
  // Shrinks only a full-size run: a scale below 1 given on the command line is kept even when the
  // disk is short. The sizes and the total must be recomputed together, since the tree is built
  // from one and the report printed from the other.
  if (double fit = testing::scale_for_free_space(dir.path(), total); fit < 1.0 && scale == 1.0) {
    scale = fit;
    std::printf("disk is short: scaling every file by %.3f\n", scale);
    sizes = testing::asset_index_sizes(index_path, scale);
    total = 0;
    for (auto s : sizes) total += s;
  }

  // The tree: objects/<2 hex digits>/<index>, random bytes.
  auto files = testing::generate_files(dir.path(), sizes, [](size_t i, const std::string&) {
    char bucket[3];
    // Two hex digits and the terminator fill the three bytes; the modulo keeps it at two. Index
    // 300 gives 300 % 256 = 44, so the file is objects/2c/300.
    std::snprintf(bucket, sizeof bucket, "%02zx", i % 256);
    return std::string("objects/") + bucket + "/" + std::to_string(i);
  });
  std::vector<FileCheckTask> tasks;
  std::vector<std::filesystem::path> paths;
  // Never fetched: each task needs some URL, but the benchmark only checks files and starts no
  // download.
  auto base_url = *Url::parse("http://127.0.0.1/objects/");
  for (const auto& f : files) {
    tasks.push_back(FileCheckTask{f.size, base_url, f.path, f.sha1});
    paths.push_back(f.path);
  }
  std::printf("tree: %zu files, %.1f MB (size mix of %s%s)\n", sizes.size(),
              static_cast<double>(total) / 1e6, index_path.filename().c_str(),
              scale < 1.0 ? ", scaled down" : "");
  std::printf("logical processors: %zu\n", logical_processor_count());
  // Done before the first round, so that round does not pay for disk reads the later ones are
  // spared.
  testing::warm_page_cache(paths);

  size_t nproc = logical_processor_count();
  std::string baseline = testing::parallel_sha1sum_command(dir.path() / "objects", nproc);

  const int rounds = 3;
  // Starts far above a plausible round time, so that the first round replaces it.
  double best_ours = 1e9;
  double best_hash_only = 1e9;
  double best_base = 1e9;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    auto downloads = block_on(check_local_files(tasks, TaskHandle()));
    double ours = seconds_since(start);
    // The tasks carry the generated sizes and hashes, so a download in the result means the check
    // went wrong and its time would be worthless.
    if (!downloads || !downloads->empty()) {
      std::fprintf(stderr, "check failed or found wrong files\n");
      return 1;
    }
    start = Clock::now();
    auto hashes = block_on(hash_files(paths));
    double hash_only = seconds_since(start);
    if (!hashes) return 1;

    start = Clock::now();
    // The measured time includes starting the shell and the processes of the pipeline, not just
    // the hashing.
    if (std::system(baseline.c_str()) != 0) {
      std::fprintf(stderr, "baseline failed\n");
      return 1;
    }
    double base = seconds_since(start);
    std::printf("round %d: check_local_files %.3f s, hash_files %.3f s, sha1sum %.3f s\n",
                round + 1, ours, hash_only, base);
    // The minimum is kept rather than the mean, so one round disturbed by other load does not
    // spoil the figure.
    best_ours = std::min(best_ours, ours);
    best_hash_only = std::min(best_hash_only, hash_only);
    best_base = std::min(best_base, base);
  }
  std::printf("\nbaseline: %s\n", baseline.c_str());
  std::printf("best of %d (warm cache):\n", rounds);
  std::printf("  check_local_files (status + hash + decide): %.3f s\n", best_ours);
  std::printf("  hash_files only:                            %.3f s\n", best_hash_only);
  std::printf("  find | xargs -P%zu sha1sum:                  %.3f s\n", nproc, best_base);
  // Below 1 our check is the faster one: 0.8 s against 1.0 s prints 0.80.
  std::printf("  ratio ours/sha1sum: %.2f (goal <= 1.00)\n", best_ours / best_base);
  return 0;
}
