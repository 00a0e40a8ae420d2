#include "testing/mod_pack.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "testing/zip_builder.hpp"

namespace korvel::testing {

namespace fs = std::filesystem;

namespace {

// Class-like entries (stored, as most jar tools leave binary classes barely
// smaller) adding up to about `bytes`.
std::vector<ZipEntrySpec> classes(std::mt19937_64& rng, uint64_t bytes) {
  std::vector<ZipEntrySpec> out;
  std::uniform_int_distribution<size_t> size(500, 30000);
  uint64_t total = 0;
  for (int i = 0; total < bytes; ++i) {
    std::string data(size(rng), '\0');
    for (size_t k = 0; k + 8 <= data.size(); k += 8) {
      uint64_t v = rng();
      std::memcpy(data.data() + k, &v, 8);
    }
    total += data.size();
    out.push_back(zip_entry(
        "com/example/mod/pkg" + std::to_string(i % 17) + "/Class" + std::to_string(i) + ".class",
        std::move(data)));
  }
  return out;
}

ZipEntrySpec deflated(std::string name, std::string data) {
  auto e = zip_entry(std::move(name), std::move(data));
  e.method = 8;
  return e;
}

}  // namespace

ModPack generate_mod_pack(const fs::path& dir, double scale) {
  ModPack g;
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<uint64_t> small(50'000, 600'000), mid(1'000'000, 3'000'000),
      large(5'000'000, 12'000'000);
  const std::string padding(600, ' ');
  for (int i = 0; i < 300; ++i) {
    uint64_t size = i % 20 == 7 ? large(rng) : i % 7 == 3 ? mid(rng) : small(rng);
    auto entries = classes(rng, static_cast<uint64_t>(static_cast<double>(size) * scale));
    std::string id = "mod" + std::to_string(i);
    std::string name = id + "-1.0.jar";
    if (i % 30 == 5) {
      id = "namedonly" + std::to_string(i);
      name = id + "-1.2.3.jar";  // the file name is all there is
    } else if (i % 30 == 8) {
      auto inner = classes(rng, 100'000);
      inner.push_back(deflated("fabric.mod.json", "{\"id\":\"" + id + "\"" + padding + "}"));
      entries.push_back(zip_entry("META-INF/jarjar/" + id + "-core.jar", build_zip(inner)));
    } else if (i % 3 == 0) {
      entries.push_back(deflated("fabric.mod.json", "{\"schemaVersion\":1,\"id\":\"" + id +
                                                        "\",\"description\":\"" + padding + "\"}"));
    } else if (i % 3 == 1) {
      entries.insert(entries.begin(), deflated("META-INF/mods.toml",
                                               "modLoader=\"javafml\"\nloaderVersion=\"[47,)\"\n"
                                               "[[mods]]\nmodId=\"" +
                                                   id + "\"\ndescription='''" + padding + "'''\n"));
    } else {
      entries.push_back(deflated(
          "mcmod.info", "[{\"modid\":\"" + id + "\",\"description\":\"" + padding + "\"}]"));
    }
    fs::path p = dir / name;
    std::string bytes = build_zip(entries);
    g.bytes += bytes.size();
    g.largest = std::max<uint64_t>(g.largest, bytes.size());
    std::ofstream(p, std::ios::binary) << bytes;
    g.paths.push_back(p);
    g.ids.push_back(id);
  }
  return g;
}

}  // namespace korvel::testing
