// Parsing speed of version documents and asset indexes, beside a generic
// parse of the same bytes.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "instance/assets.hpp"
#include "instance/version_metadata.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An asset index of at least `bytes` bytes, shaped like the vendor's.
std::string asset_index_document(size_t bytes) {
  std::string out = "{\"objects\":{";
  const char* hex = "0123456789abcdef";
  for (size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    std::string hash;
    uint64_t x = i * 0x9E3779B97F4A7C15ull + 1;
    for (int k = 0; k < 40; ++k) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      hash += hex[x & 15];
    }
    out += "\"minecraft/sounds/block/item_" + std::to_string(i) + ".ogg\":{\"hash\":\"" + hash +
           "\",\"size\":" + std::to_string(1000 + (x % 90000)) + "}";
  }
  out += "}}";
  return out;
}

template <class F>
double seconds_per_run(F&& f) {
  // Repeat until at least 0.3 s have passed; report the mean.
  int runs = 0;
  auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    f();
    ++runs;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < 0.3);
  return elapsed.count() / runs;
}

void report(const char* what, const std::string& bytes, bool (*parse)(const std::string&)) {
  if (!parse(bytes)) {
    std::printf("%s: parse failed\n", what);
    return;
  }
  double ours = seconds_per_run([&] { parse(bytes); });
  double generic = seconds_per_run([&] { (void)nlohmann::json::parse(bytes); });
  double mb = static_cast<double>(bytes.size()) / 1e6;
  std::printf(
      "%-28s %9zu bytes  records %8.3f ms %7.1f MB/s   nlohmann::json %8.3f ms %7.1f MB/s\n", what,
      bytes.size(), ours * 1e3, mb / ours, generic * 1e3, mb / generic);
}

}  // namespace

int main() {
  using namespace korvel;
  std::string version =
      read_file(std::string(KORVEL_SOURCE_DIR) + "/instance/testdata/versions/1.21.4.json");
  report("version 1.21.4", version,
         [](const std::string& b) { return parse_version_metadata_json(b).has_value(); });
  std::string assets = asset_index_document(1 << 20);
  report("asset index (generated)", assets,
         [](const std::string& b) { return de_assets_metadata(b).has_value(); });
  return 0;
}
