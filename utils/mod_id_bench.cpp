// Reads the mod ids of 300 generated jars (about 300 MB, the size mix of a
// large mod pack) at once, one jar per logical processor, and prints the
// time beside two baselines from the same run: the same jars only read whole
// by as many threads, and `xargs -P<n> cat`.
//
// Usage: mod_id_bench [scale]
//   scale (0 < scale <= 1) shrinks every jar, for machines short on disk.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/mod_pack.hpp"
#include "testing/temp_dir.hpp"
#include "utils/bounded_parallel.hpp"
#include "utils/file_check.hpp"
#include "utils/logging.hpp"
#include "utils/mod_id.hpp"
#include "utils/read_file.hpp"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (!(scale > 0 && scale <= 1)) scale = 1.0;
  testing::TempDir dir("korvel-mod-id-bench");
  std::printf("generating 300 jars (scale %.2f)...\n", scale);
  testing::ModPack g = testing::generate_mod_pack(dir.path(), scale);
  const size_t n = logical_processor_count();
  const double mb = static_cast<double>(g.bytes) / 1e6;
  std::printf("%zu jars, %.1f MB, %zu logical processors\n", g.paths.size(), mb, n);
  long rss_before = peak_rss_mb();
  set_log_enabled(false);  // the named-only jars warn

  auto ours = [&] {
    size_t ids = 0, failures = 0;
    block_on([&]() -> Task<void> {
      co_await run_bounded<ModIdResult>(
          g.paths.size(), n, [&](size_t i) { return read_mod_id_with_fallback(g.paths[i]); },
          [&](size_t, ModIdResult r) {
            if (!r)
              ++failures;
            else if (*r)
              ++ids;
            return true;
          });
    }());
    if (ids != g.paths.size() || failures != 0) {
      std::fprintf(stderr, "unexpected outcome: %zu ids, %zu failures\n", ids, failures);
      std::exit(1);
    }
  };
  auto floor = [&] {
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> total{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < n; ++t) {
      threads.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < g.paths.size();) {
          auto bytes = read_file_to_string_blocking(g.paths[i]);
          if (bytes) total += bytes->size();
        }
      });
    }
    for (auto& t : threads) t.join();
    if (total != g.bytes) std::exit(1);
  };
  // Without the runtime: read and search on the threads themselves, to show
  // what the hops to the blocking pool and back cost.
  auto direct = [&] {
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < n; ++t) {
      threads.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < g.paths.size();) {
          auto bytes = read_file_to_string_blocking(g.paths[i]);
          if (!bytes || !find_mod_id_in_jar(*bytes)) std::exit(1);
        }
      });
    }
    for (auto& t : threads) t.join();
  };
  const std::string xargs = "find '" + dir.path().string() +
                            "' -name '*.jar' -print0 | xargs -0 -P" + std::to_string(n) +
                            " -n 20 cat > /dev/null";
  auto cat = [&] {
    if (std::system(xargs.c_str()) != 0) std::exit(1);
  };

  auto best_of_5 = [](auto&& fn) {
    double best = 1e9;
    for (int r = 0; r < 5; ++r) {
      auto start = Clock::now();
      fn();
      best = std::min(best, seconds_since(start));
    }
    return best;
  };
  floor();  // warm the page cache
  double t_ours = best_of_5(ours);
  long rss_ours = peak_rss_mb();
  double t_direct = best_of_5(direct);
  double t_floor = best_of_5(floor);
  double t_cat = best_of_5(cat);
  std::printf("%-36s %8.3f s %8.0f jars/s %8.0f MB/s\n", "read_mod_id_with_fallback", t_ours,
              300 / t_ours, mb / t_ours);
  std::printf("%-36s %8.3f s %8.0f jars/s %8.0f MB/s\n", "same work on plain threads", t_direct,
              300 / t_direct, mb / t_direct);
  std::printf("%-36s %8.3f s %8.0f jars/s %8.0f MB/s\n", "floor: read whole, same threads", t_floor,
              300 / t_floor, mb / t_floor);
  std::printf("%-36s %8.3f s %8.0f jars/s %8.0f MB/s\n", "xargs -P cat", t_cat, 300 / t_cat,
              mb / t_cat);
  std::printf("ours / floor = %.2f (goal at most 2.0), ours / cat = %.2f (goal at most 1.0)\n",
              t_ours / t_floor, t_ours / t_cat);
  std::printf("peak RSS %ld MB after ours (%ld MB after generating, %ld MB at the end)\n", rss_ours,
              rss_before, peak_rss_mb());
  return 0;
}
