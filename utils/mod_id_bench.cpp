// Reads the mod ids of 300 generated jars (about 300 MB, the size mix of a
// large mod pack), one jar per logical processor at once, and prints the
// time beside baselines from the same run: the same jars only read whole by
// as many threads, and `xargs -P<n> cat`. Ours is the pack reader the mod
// synchronisation uses; one blocking-pool job per jar is shown beside it.
//
// Usage: mod_id_bench [scale]
//   scale (0 < scale <= 1) shrinks every jar, for machines short on disk.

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

// The first three fields of /proc/loadavg: the machine is shared.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The kernel's high-water mark of this process's resident memory, which
// writing "5" to clear_refs resets.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

long peak_rss_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  }
  return 0;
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

  auto check = [&](size_t ids, size_t failures) {
    if (ids != g.paths.size() || failures != 0) {
      std::fprintf(stderr, "unexpected outcome: %zu ids, %zu failures\n", ids, failures);
      std::exit(1);
    }
  };
  // The reader of a whole pack, as the mod synchronisation reads a mods
  // directory: n workers on the blocking pool, one reused buffer each.
  auto ours = [&] {
    size_t ids = 0, failures = 0;
    block_on([&]() -> Task<void> {
      ModIdReads reads(g.paths, n);
      for (;;) {
        auto read = co_await reads.next();
        if (!read) break;
        if (!read->result)
          ++failures;
        else if (*read->result)
          ++ids;
      }
    }());
    check(ids, failures);
  };
  // One blocking-pool job per jar, n in flight, each result back on the
  // caller's thread before the next jar starts.
  auto per_jar = [&] {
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
    check(ids, failures);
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
  // Warm the page cache from outside, so that the peak below is ours alone:
  // the in-process baselines leave their buffers in the allocator's arenas.
  cat();
  std::printf("load average before: %s\n", load_average().c_str());
  reset_peak_rss();
  const long rss_start = peak_rss_mb();
  double t_ours = best_of_5(ours);
  const long rss_ours = peak_rss_mb();
  double t_per_jar = best_of_5(per_jar);
  double t_direct = best_of_5(direct);
  double t_floor = best_of_5(floor);
  double t_cat = best_of_5(cat);
  auto row = [&](const char* name, double t) {
    std::printf("%-36s %8.3f s %8.0f jars/s %8.0f MB/s\n", name, t, 300 / t, mb / t);
  };
  row("ModIdReads (n workers)", t_ours);
  row("read_mod_id_with_fallback per jar", t_per_jar);
  row("same work on plain threads", t_direct);
  row("floor: read whole, same threads", t_floor);
  row("xargs -P cat", t_cat);
  std::printf("ours / floor = %.2f (goal at most 2.0), ours / cat = %.2f (goal at most 1.0)\n",
              t_ours / t_floor, t_ours / t_cat);
  std::printf("per jar / floor = %.2f, per jar / cat = %.2f\n", t_per_jar / t_floor,
              t_per_jar / t_cat);
  std::printf("peak RSS %ld MB in our rounds (%ld MB at their start, %ld MB after generating)\n",
              rss_ours, rss_start, rss_before);
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
