// Reading speed of the JSON layer on an asset-index-shaped document, beside
// nlohmann::json::parse (a tree, no record mapping) as the baseline.

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "utils/json.hpp"

namespace korvel {
namespace {

struct ObjectData {
  std::string hash;
  std::optional<uint64_t> size;
};
struct AssetsMetadata {
  std::unordered_map<std::string, ObjectData> objects;
};

}  // namespace

template <>
struct json::Record<ObjectData> {
  static constexpr std::string_view name = "ObjectData";
  static constexpr auto fields = std::tuple{json::required("hash", &ObjectData::hash),
                                            json::defaulted("size", &ObjectData::size)};
};
template <>
struct json::Record<AssetsMetadata> {
  static constexpr std::string_view name = "AssetsMetadata";
  static constexpr auto fields = std::tuple{json::required("objects", &AssetsMetadata::objects)};
};

namespace {

std::string asset_index(size_t target_bytes) {
  std::string out = "{\n  \"objects\": {\n";
  uint64_t seed = 0x9E3779B97F4A7C15u;
  for (size_t i = 0; out.size() < target_bytes; ++i) {
    char hash[41];
    for (int k = 0; k < 40; ++k) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      hash[k] = "0123456789abcdef"[(seed >> 59) & 15];
    }
    hash[40] = 0;
    if (i) out += ",\n";
    out += "    \"minecraft/sounds/ambient/cave/cave" + std::to_string(i) + ".ogg\": {\n";
    out += "      \"hash\": \"" + std::string(hash) + "\",\n";
    out += "      \"size\": " + std::to_string(seed % 1000000) + "\n    }";
  }
  out += "\n  }\n}";
  return out;
}

template <class F>
double mb_per_s(const std::string& doc, F&& parse) {
  using clock = std::chrono::steady_clock;
  int rounds = 0;
  auto start = clock::now();
  double elapsed = 0;
  do {
    parse();
    ++rounds;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < 1.0);
  return static_cast<double>(doc.size()) * rounds / elapsed / 1e6;
}

}  // namespace
}  // namespace korvel

int main() {
  using namespace korvel;
  std::string doc = asset_index(1 << 20);
  size_t entries = 0;
  double ours = mb_per_s(doc, [&] {
    auto r = json_read<AssetsMetadata>(doc);
    if (!r) std::abort();
    entries = r->objects.size();
  });
  double tree = mb_per_s(doc, [&] {
    auto j = nlohmann::json::parse(doc);
    if (j.empty()) std::abort();
  });
  double value = mb_per_s(doc, [&] {
    auto v = json_parse_value(doc);
    if (!v) std::abort();
  });
  std::printf("asset index: %zu bytes, %zu objects\n", doc.size(), entries);
  std::printf("  records (this layer):       %8.1f MB/s\n", ours);
  std::printf("  generic value (this layer): %8.1f MB/s\n", value);
  std::printf("  nlohmann::json::parse:      %8.1f MB/s (baseline)\n", tree);
  return 0;
}
