// Reading speed of the largest version document and of a 1 MB asset index
// into their records, beside two baselines on the same bytes in the same
// run: nlohmann::json::parse (a generic tree, no records) and a plain scan
// that counts the quotes (what touching every byte costs).
//
// The contenders take turns in short rounds, so that load from others on a
// shared machine falls on all of them alike; the best and the median round
// are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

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

// An asset index of at least `bytes` bytes, written as the vendor writes
// them: {"objects": {"name": {"hash": "...", "size": n}, ...}}; `compact`
// drops the blanks, which gives more objects per megabyte.
std::string asset_index_document(size_t bytes, bool compact) {
  const char* comma = compact ? "," : ", ";
  const char* colon = compact ? ":" : ": ";
  const char* dirs[] = {"minecraft/sounds/block/stone/", "minecraft/lang/",
                        "minecraft/textures/entity/", "realms/textures/", "icons/"};
  const char* hex = "0123456789abcdef";
  std::string out = "{\"objects\"" + std::string(colon) + "{";
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += comma;
    std::string hash;
    for (int k = 0; k < 40; ++k) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      hash += hex[x & 15];
    }
    out += "\"" + std::string(dirs[i % 5]) + "item_" + std::to_string(i) + ".ogg\"" + colon +
           "{\"hash\"" + colon + "\"" + hash + "\"" + comma + "\"size\"" + colon +
           std::to_string(x % 2000000) + "}";
  }
  out += "}}";
  return out;
}

struct Contender {
  const char* name;
  bool (*run)(const std::string&);
  std::vector<double> seconds;  // per document, one entry per round
};

// Runs `c` on `bytes` for at least `round` seconds; the mean per document.
double one_round(const Contender& c, const std::string& bytes, double round) {
  int runs = 0;
  auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    if (!c.run(bytes)) {
      std::fprintf(stderr, "%s failed\n", c.name);
      std::exit(1);
    }
    ++runs;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < round);
  return elapsed.count() / runs;
}

bool nlohmann_tree(const std::string& b) { return !nlohmann::json::parse(b).is_discarded(); }

// Written by the plain scan so that its count cannot be optimised away.
volatile size_t quote_sink = 0;

bool quote_scan(const std::string& b) {
  quote_sink = static_cast<size_t>(std::count(b.begin(), b.end(), '"'));
  return true;
}

void report(const char* what, const std::string& bytes, bool (*ours)(const std::string&)) {
  Contender contenders[] = {{"records (this layer)", ours, {}},
                            {"nlohmann::json::parse", &nlohmann_tree, {}},
                            {"quote count (byte scan)", &quote_scan, {}}};
  constexpr int kRounds = 15;
  for (int r = 0; r < kRounds; ++r) {
    for (auto& c : contenders) c.seconds.push_back(one_round(c, bytes, 0.03));
  }
  double mb = static_cast<double>(bytes.size()) / 1e6;
  std::printf("%s: %zu bytes (best and median of %d rounds)\n", what, bytes.size(), kRounds);
  for (auto& c : contenders) {
    std::sort(c.seconds.begin(), c.seconds.end());
    double best = c.seconds.front();
    double median = c.seconds[c.seconds.size() / 2];
    std::printf("  %-26s %9.3f ms %8.1f MB/s   median %9.3f ms %8.1f MB/s\n", c.name, best * 1e3,
                mb / best, median * 1e3, mb / median);
  }
}

}  // namespace

int main() {
  using namespace korvel;
  std::string version =
      read_file(std::string(KORVEL_SOURCE_DIR) + "/instance/testdata/versions/1.21.4.json");
  report("version metadata 1.21.4", version,
         [](const std::string& b) { return parse_version_metadata_json(b).has_value(); });
  auto read_assets = [](const std::string& b) { return de_assets_metadata(b).has_value(); };
  report("asset index, vendor form (generated)", asset_index_document(1 << 20, false), read_assets);
  report("asset index, compact (generated)", asset_index_document(1 << 20, true), read_assets);
  return 0;
}
