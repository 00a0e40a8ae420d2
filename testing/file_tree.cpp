/*
 * Writes reproducible trees of random files and builds the shell commands that hash them in
 * parallel. Sizes can come from an asset index, scaled down by scale_for_free_space() to fit the
 * disk; generate_files() then turns them into files with known SHA-1s.
 */
#include "testing/file_tree.hpp"

#include <sys/statvfs.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "utils/file_check.hpp"

namespace korvel::testing {

namespace fs = std::filesystem;

fs::path game_fixture(std::string_view name) {
  fs::path p = fs::path(KORVEL_GAME_FIXTURE_DIR) / name;
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be examined ends in this message
  // too.
  if (!fs::is_regular_file(p, ec)) throw std::runtime_error("missing game fixture " + p.string());
  return p;
}

std::vector<uint64_t> asset_index_sizes(const fs::path& index, double scale) {
  nlohmann::json doc;
  std::ifstream(index) >> doc;
  std::vector<uint64_t> sizes;
  for (const auto& [name, obj] : doc.at("objects").items()) {
    // The cast drops the fraction: a size of 10 at scale 0.25 gives 2.
    sizes.push_back(
        static_cast<uint64_t>(static_cast<double>(obj.at("size").get<uint64_t>()) * scale));
  }
  return sizes;
}

// With 150 bytes free and a total of 100, the scale is 150 / 2 / 100 = 0.75. A zero total, which
// could not be divided by, and a failed statvfs both give 1.
double scale_for_free_space(const fs::path& dir, uint64_t total) {
  struct statvfs vfs {};
  if (total == 0 || statvfs(dir.c_str(), &vfs) != 0) return 1.0;
  uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (free_bytes >= total * 2) return 1.0;
  return static_cast<double>(free_bytes) / 2.0 / static_cast<double>(total);
}

// One generator runs through all the files, so a file's bytes depend on the seed and on the sizes
// before it. Changing one size can change every later file and its SHA-1.
std::vector<GeneratedFile> generate_files(
    const fs::path& root, const std::vector<uint64_t>& sizes,
    const std::function<std::string(size_t, const std::string&)>& rel_path, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<GeneratedFile> files;
  files.reserve(sizes.size());
  std::string data;
  for (size_t i = 0; i < sizes.size(); ++i) {
    data.resize(sizes[i]);
    for (size_t k = 0; k < data.size(); k += 8) {
      uint64_t r = rng();
      // The last step copies only what is left: 20 bytes are filled as 8, 8 and 4.
      std::memcpy(data.data() + k, &r, std::min<size_t>(8, data.size() - k));
    }
    std::string sha1 = sha1_hex_of(data);
    fs::path path = root / rel_path(i, sha1);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    files.push_back({std::move(path), sizes[i], std::move(sha1)});
  }
  return files;
}

void warm_page_cache(const std::vector<fs::path>& files) {
  std::vector<char> buf(1 << 20);
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    // A short final block makes read() fail although it delivered bytes; gcount() keeps the loop
    // going until a read brings nothing.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
  }
}

namespace {

// The null separators keep file names with spaces whole. `dir` stands in single quotes and so must
// contain none, while `hasher` is unquoted so that its options split into words.
std::string parallel_hash_command(const fs::path& dir, size_t processors, const char* hasher) {
  return "find '" + dir.string() + "' -type f -print0 | xargs -0 -P" + std::to_string(processors) +
         " -n 32 " + hasher + " > /dev/null";
}

}  // namespace

std::string parallel_sha1sum_command(const fs::path& dir, size_t processors) {
  return parallel_hash_command(dir, processors, "sha1sum");
}

std::string parallel_openssl_sha1_command(const fs::path& dir, size_t processors) {
  return parallel_hash_command(dir, processors, "openssl dgst -sha1");
}

// A directory that cannot be opened yields the end iterator, and so a total of 0.
uint64_t bytes_below(const std::filesystem::path& dir) {
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) total += it->file_size();
  return total;
}

}  // namespace korvel::testing
