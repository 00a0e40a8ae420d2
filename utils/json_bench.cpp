// Reading speed of the JSON layer on an asset-index-shaped document, beside
// nlohmann::json::parse (a tree, no record mapping) as the baseline.

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "utils/json_url.hpp"
#include "utils/json_value.hpp"

namespace korvel {
namespace {

// One entry of the asset index, filled from the "hash" and "size" keys that asset_index() writes
// for each object.
struct ObjectData {
  std::string hash;
  std::optional<uint64_t> size;
};
// Keyed by asset path. The generator puts a running number in each path, so no two keys collide
// and the map's size equals the number of entries written.
struct AssetsMetadata {
  std::unordered_map<std::string, ObjectData> objects;
};

// A version-metadata-shaped record set.
struct Os {
  std::optional<std::string> name;
  std::optional<std::string> arch;
};
// Both os and features can be absent: the generated argument rules carry one or the other, and the
// library rules carry only os.
struct Rule {
  std::string action;
  std::optional<Os> os;
  std::optional<std::unordered_map<std::string, bool>> features;
};
template <class U>
struct Download {
  std::string sha1;
  U url;
  uint64_t size = 0;
};
template <class U>
struct LibraryDownloads {
  std::optional<Download<U>> artifact;
  std::optional<std::unordered_map<std::string, Download<U>>> classifiers;
};
// Every optional member may be missing from the input. The generated libraries fill downloads, and
// every third one rules, while url, sha1, size and natives stay absent, so the benchmark measures
// those fields only as missing keys.
template <class U>
struct Library {
  std::string name;
  std::optional<LibraryDownloads<U>> downloads;
  std::optional<std::vector<Rule>> rules;
  std::optional<U> url;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
  std::optional<std::unordered_map<std::string, std::string>> natives;
};
using ArgumentValue = std::variant<std::string, std::vector<std::string>>;
// An argument with conditions attached. Its value is either a single string, as in "--demo", or a
// list, as in "--width" followed by its operand, hence the variant.
struct ComplexArgument {
  ArgumentValue value;
  std::vector<Rule> rules;
};
using VariableArgument = std::variant<std::string, ComplexArgument>;
struct Arguments {
  std::vector<VariableArgument> game;
  std::vector<VariableArgument> jvm;
};
template <class U>
struct AssetIndex {
  std::string id;
  std::string sha1;
  U url;
};
// U: Url, or std::string to time the layer without URL parsing.
template <class U>
struct VersionMetadata {
  std::optional<Arguments> arguments;
  std::optional<AssetIndex<U>> asset_index;
  std::string id;
  std::vector<Library<U>> libraries;
  std::string main_class;
};

}  // namespace

// These specializations sit outside the unnamed namespace because a template can only be
// specialized from a scope that encloses it. The record types above remain visible here. Each
// specialization must come before the json_read call in main that needs it.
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

template <>
struct json::Record<Os> {
  static constexpr std::string_view name = "Os";
  static constexpr auto fields =
      std::tuple{json::optional("name", &Os::name), json::optional("arch", &Os::arch)};
};
template <>
struct json::Record<Rule> {
  static constexpr std::string_view name = "Rule";
  static constexpr auto fields =
      std::tuple{json::required("action", &Rule::action), json::optional("os", &Rule::os),
                 json::optional("features", &Rule::features)};
};
// A partial specialization, so one field table serves both the Url and the std::string form. The
// generated artifact also has a "path" key, which is not listed here.
template <class U>
struct json::Record<Download<U>> {
  static constexpr std::string_view name = "Download";
  static constexpr auto fields = std::tuple{json::required("sha1", &Download<U>::sha1),
                                            json::required("url", &Download<U>::url),
                                            json::required("size", &Download<U>::size)};
};
template <class U>
struct json::Record<LibraryDownloads<U>> {
  static constexpr std::string_view name = "LibraryDownloads";
  static constexpr auto fields =
      std::tuple{json::optional("artifact", &LibraryDownloads<U>::artifact),
                 json::optional("classifiers", &LibraryDownloads<U>::classifiers)};
};
template <class U>
struct json::Record<Library<U>> {
  static constexpr std::string_view name = "Library";
  static constexpr auto fields = std::tuple{json::required("name", &Library<U>::name),
                                            json::optional("downloads", &Library<U>::downloads),
                                            json::optional("rules", &Library<U>::rules),
                                            json::optional("url", &Library<U>::url),
                                            json::optional("sha1", &Library<U>::sha1),
                                            json::optional("size", &Library<U>::size),
                                            json::optional("natives", &Library<U>::natives)};
};
// Nothing in the JSON names the chosen alternative, so it has to follow from the value itself: a
// string or an array here, a string or an object for VariableArgument.
template <>
struct json::Untagged<ArgumentValue> {
  static constexpr std::string_view name = "ArgumentValue";
};
template <>
struct json::Record<ComplexArgument> {
  static constexpr std::string_view name = "ComplexArgument";
  static constexpr auto fields = std::tuple{json::required("value", &ComplexArgument::value),
                                            json::required("rules", &ComplexArgument::rules)};
};
template <>
struct json::Untagged<VariableArgument> {
  static constexpr std::string_view name = "VariableArgument";
};
template <>
struct json::Record<Arguments> {
  static constexpr std::string_view name = "Arguments";
  static constexpr auto fields =
      std::tuple{json::required("game", &Arguments::game), json::required("jvm", &Arguments::jvm)};
};
template <class U>
struct json::Record<AssetIndex<U>> {
  static constexpr std::string_view name = "AssetIndex";
  static constexpr auto fields = std::tuple{json::required("id", &AssetIndex<U>::id),
                                            json::required("sha1", &AssetIndex<U>::sha1),
                                            json::required("url", &AssetIndex<U>::url)};
};
template <class U>
struct json::Record<VersionMetadata<U>> {
  static constexpr std::string_view name = "VersionMetadata";
  // The JSON keys are spelled separately from the members, so "assetIndex" maps to asset_index and
  // "mainClass" to main_class. The generated document also holds "complianceLevel" and "type",
  // which no entry names; a reader that rejected unknown keys would end in the abort in main.
  static constexpr auto fields =
      std::tuple{json::optional("arguments", &VersionMetadata<U>::arguments),
                 json::optional("assetIndex", &VersionMetadata<U>::asset_index),
                 json::required("id", &VersionMetadata<U>::id),
                 json::required("libraries", &VersionMetadata<U>::libraries),
                 json::required("mainClass", &VersionMetadata<U>::main_class)};
};

namespace {

// Builds a fixed head, appends libraries until the target is reached, then closes the document.
// The size is checked only before each library, so the result overshoots by up to one entry plus
// the tail. A target smaller than the head gives an empty but valid libraries array.
std::string version_metadata(size_t target_bytes) {
  std::string out = R"({
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--version", "${version_name}",
      {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
      {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
       "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]}],
    "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
      {"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": "-XX:HeapDumpPath=x.heapdump"},
      "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]
  },
  "assetIndex": {"id": "19", "sha1": "a9fd2ad6f1d3e4d4a4b1e3c1f5d2a6b7c8d9e0f1", "size": 450000,
    "totalSize": 800000000, "url": "https://piston-meta.example.net/v1/packages/a9fd/19.json"},
  "complianceLevel": 1,
  "id": "1.21.4",
  "libraries": [
)";
  for (size_t i = 0; out.size() < target_bytes; ++i) {
    // The separator goes before every entry but the first, which avoids a trailing comma that JSON
    // forbids.
    if (i) out += ",\n";
    std::string name = "org.lwjgl:lwjgl-module" + std::to_string(i) + ":3.3.3";
    std::string path = "org/lwjgl/lwjgl-module" + std::to_string(i) + "/3.3.3/lwjgl-module" +
                       std::to_string(i) + "-3.3.3.jar";
    // Each raw literal ends at the first parenthesis followed by a quote, so the quote just before
    // that parenthesis is JSON text: it opens the string that the next piece fills.
    out += R"(    {"downloads": {"artifact": {"path": ")" + path +
           R"(", "sha1": "b0a1f2e3d4c5b6a7980716253443526170819a2b", "size": )" +
           std::to_string(100000 + i) + R"(, "url": "https://libraries.example.net/)" + path +
           R"("}}, "name": ")" + name + R"(")";
    // Entries 0, 3, 6 and so on get rules, so the reader meets the optional field both present and
    // absent.
    if (i % 3 == 0) {
      out += R"(, "rules": [{"action": "allow", "os": {"name": "windows"}}])";
    }
    out += "}";
  }
  out += "\n  ],\n  \"mainClass\": \"net.minecraft.client.main.Main\",\n  \"type\": \"release\"\n}";
  return out;
}

// The seed is fixed, so every run produces the same bytes for a given target and results can be
// compared between builds.
std::string asset_index(size_t target_bytes) {
  std::string out = "{\n  \"objects\": {\n";
  uint64_t seed = 0x9E3779B97F4A7C15u;
  for (size_t i = 0; out.size() < target_bytes; ++i) {
    char hash[41];
    for (int k = 0; k < 40; ++k) {
      // A linear congruential step that relies on unsigned 64-bit wraparound. Its high bits are
      // the better mixed ones, so the digit comes from bits 59 to 62: if the shift leaves 27,
      // masking with 15 gives 11, which is 'b'.
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      hash[k] = "0123456789abcdef"[(seed >> 59) & 15];
    }
    // The std::string built from this array below reads up to the terminator, which is why the
    // array holds 41 characters for 40 digits.
    hash[40] = 0;
    if (i) out += ",\n";
    out += "    \"minecraft/sounds/ambient/cave/cave" + std::to_string(i) + ".ogg\": {\n";
    out += "      \"hash\": \"" + std::string(hash) + "\",\n";
    out += "      \"size\": " + std::to_string(seed % 1000000) + "\n    }";
  }
  out += "\n  }\n}";
  return out;
}

// Repeats parse until at least one second has passed. The body runs before the test, so rounds is
// at least 1 and elapsed is never zero in the division. parse must read the whole of doc, since
// its size is credited once per round.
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
  // Megabytes are 10^6 bytes: a 1,000,000-byte document parsed 250 times in 1.25 s gives 200 MB/s.
  // The cast comes first so that the product is computed in floating point.
  return static_cast<double>(doc.size()) * rounds / elapsed / 1e6;
}

}  // namespace
}  // namespace korvel

int main() {
  using namespace korvel;
  {
    std::string doc = version_metadata(1 << 20);
    size_t libraries = 0;
    // The tag is an empty object that only carries the URL type into the generic lambda, so no Url
    // has to be constructed to select it.
    auto run = [&](auto tag) {
      using V = VersionMetadata<typename decltype(tag)::type>;
      return mb_per_s(doc, [&] {
        // The result is local to the timed lambda, so destroying the records counts towards the
        // time, as it does for the tree below.
        auto r = json_read<V>(doc);
        if (!r) {
          std::fprintf(stderr, "%s\n", r.error().display().c_str());
          std::abort();
        }
        libraries = r->libraries.size();
      });
    };
    double ours = run(std::type_identity<Url>{});
    // Same document and same records except for the URL type, so the gap to the previous figure is
    // the cost of handling URLs as Url.
    double text_urls = run(std::type_identity<std::string>{});
    double tree = mb_per_s(doc, [&] {
      auto j = nlohmann::json::parse(doc);
      // By default parse reports malformed input by throwing, so this check catches only an empty
      // result.
      if (j.empty()) std::abort();
    });
    std::printf("version metadata: %zu bytes, %zu libraries\n", doc.size(), libraries);
    std::printf("  records (this layer):       %8.1f MB/s\n", ours);
    std::printf("  the same, URLs kept as text:%8.1f MB/s\n", text_urls);
    std::printf("  nlohmann::json::parse:      %8.1f MB/s (baseline)\n", tree);
  }
  // The target is a minimum of 1,048,576 bytes; the exact size is printed with the results.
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
  // Runs this layer's parser without mapping to records, which makes it the closer counterpart to
  // the nlohmann tree.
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
