#pragma once
// Generated file trees for benchmarks: files of random bytes with the size
// mix of a real game asset set, their SHA-1s, and the parallel `sha1sum`
// run that the benchmarks compare against.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::testing {

// The path of a game fixture (`asset-index-5.json`, `1.20.1.json`, ...) in
// the source tree's testing/fixtures/game. Throws std::runtime_error when it
// is not there: a test or benchmark without its fixture fails, never skips.
std::filesystem::path game_fixture(std::string_view name);

// Sum of the sizes of the regular files below `dir`.
uint64_t bytes_below(const std::filesystem::path& dir);

// The object sizes of an asset index, in its order, each times `scale`.
std::vector<uint64_t> asset_index_sizes(const std::filesystem::path& index, double scale = 1.0);

// The scale (at most 1) at which `total` bytes fit twice into the free
// space of `dir`'s file system.
double scale_for_free_space(const std::filesystem::path& dir, uint64_t total);

struct GeneratedFile {
  std::filesystem::path path;
  uint64_t size = 0;
  std::string sha1;
};

// Writes one file of random bytes (from `seed`) per size below `root`, at the
// relative path `rel_path(index, sha1 of the bytes)` (parents created).
std::vector<GeneratedFile> generate_files(
    const std::filesystem::path& root, const std::vector<uint64_t>& sizes,
    const std::function<std::string(size_t index, const std::string& sha1)>& rel_path,
    uint64_t seed = 42);

// Reads every file once, so that contenders start from a warm page cache.
void warm_page_cache(const std::vector<std::filesystem::path>& files);

// `find <dir> -type f -print0 | xargs -0 -P<processors> -n 32 sha1sum > /dev/null`.
std::string parallel_sha1sum_command(const std::filesystem::path& dir, size_t processors);

// The same with `openssl dgst -sha1` (the SHA-1 of the library we hash with).
std::string parallel_openssl_sha1_command(const std::filesystem::path& dir, size_t processors);

}  // namespace korvel::testing
