#pragma once
// The command line and the world both world benchmarks run with:
// `[rounds=5] [asset-index.json|""] [latency-ms=20] [trace]`.

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "testing/file_tree.hpp"
#include "testing/world/test_world.hpp"

namespace korvel::testing {

struct BenchArgs {
  int rounds = 5;
  std::filesystem::path index_path;
  std::chrono::milliseconds latency{20};
  std::filesystem::path java;  // the machine's JDK, to compare with
  bool trace = false;
  TestWorldOptions options;  // the vendor's assets from the index, a file server's limits
  uint64_t asset_bytes = 0;
};

// Exits with `program: reason` when the machine cannot run the world.
inline BenchArgs read_bench_args(std::string_view program, int argc, char** argv) {
  auto die = [&](const std::string& what) {
    fmt::print(stderr, "{}: {}\n", program, what);
    std::exit(1);
  };
  BenchArgs a;
  if (argc > 1) a.rounds = std::max(1, std::atoi(argv[1]));
  a.index_path = argc > 2 && argv[2][0] != '\0' ? std::filesystem::path(argv[2])
                                                : game_fixture("asset-index-5.json");
  if (argc > 3) a.latency = std::chrono::milliseconds(std::atol(argv[3]));
  std::error_code ec;
  a.java = std::filesystem::canonical("/usr/bin/java", ec);
  if (ec) die("no Java on this machine");
#ifndef KORVEL_FAKE_JAR_DIR
  die("built without a JDK: the world has no fake game");
#endif
  a.trace = argc > 4 && std::string_view(argv[4]) == "trace";

  a.options.vanilla_asset_sizes = asset_index_sizes(a.index_path);
  if (a.options.vanilla_asset_sizes.empty()) die("no objects in " + a.index_path.string());
  for (auto s : a.options.vanilla_asset_sizes) a.asset_bytes += s;
  // Connections kept alive and enough workers for 50 at once, as a real
  // file server allows.
  a.options.server = {.max_connections = 96,
                      .latency = std::chrono::milliseconds(0),
                      .keep_alive = std::chrono::seconds(5)};
  return a;
}

}  // namespace korvel::testing
