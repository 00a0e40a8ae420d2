#pragma once
// A generated mod pack for benchmarks: 300 jars of class-like entries, about
// 300 MB (mostly 50-600 KB, some 1-3 MB, a few 5-12 MB), a third Fabric, a
// third Forge TOML, some legacy, a few only nested, a few named only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvel::testing {

struct ModPack {
  std::vector<std::filesystem::path> paths;
  // The id each jar's metadata or file name gives, in path order.
  std::vector<std::string> ids;
  uint64_t bytes = 0;
  uint64_t largest = 0;
};

// Writes the jars into `dir`; `scale` (0 < scale <= 1) shrinks every jar.
ModPack generate_mod_pack(const std::filesystem::path& dir, double scale = 1.0);

}  // namespace korvel::testing
