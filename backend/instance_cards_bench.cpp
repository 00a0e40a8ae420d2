// Building the instance cards over 50 installed Forge instances with large
// meta.json files: the first build, a repeat with nothing changed and a
// build after one file changed, beside reading the same files and reading
// plus parsing them on one thread, measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "backend/instance_cards.hpp"
#include "backend/local_scan.hpp"
#include "testing/files.hpp"
#include "testing/temp_dir.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/platform/file.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::write_text;

constexpr int kInstances = 50;
// The first 25 instances come from the catalog and the other 25 are purely local. The 25 entries
// are all covered by records, so a build gives 50 cards.
constexpr int kListed = 25;
constexpr int kMods = 3000;
// Serves both as the catalog's key and as the records' source; the two must match for the catalog
// lookup to hit.
constexpr std::string_view kBackend = "https://packs.example/manifest.json";

// A Forge instance's metadata with `kMods` mods, as the metadata writer
// writes it.
std::string forge_meta(int n) {
  // Parsed from a small document so that fields not set below hold the parser's values. The result
  // is dereferenced unchecked, so the text must stay parsable.
  auto m = *parse_instance_metadata_json(
      R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})");
  m.id = fmt::format("pack-{:02}", n);
  m.display_name = LocalizedString::by_locale({{"en", "Pack " + m.id}, {"ru", "Сборка " + m.id}});
  m.default_xmx = "6G";
  VersionMetadata game;
  game.id = "1.20.1";
  game.java_version = JavaVersion{17};
  VersionMetadata forge;
  forge.id = "1.20.1-forge-47.3.0";
  m.versions = {game, forge};
  for (int i = 0; i < 4; ++i) {
    m.mod_sync.optional_sets.push_back({fmt::format("set-{}", i),
                                        LocalizedString::plain(fmt::format("Set {}", i)),
                                        i % 2 == 0,
                                        {fmt::format("mod-{}", i)}});
  }
  for (int i = 0; i < kMods; ++i) {
    ModEntry e;
    e.mod_id = fmt::format("mod-{:04}-of-{}", i, m.id);
    e.object.path = fmt::format("mods/{}-forge-1.20.1-{}.{}.{}+build.{}.jar", e.mod_id, i % 7,
                                i % 13, i % 5, i);
    // Padded to 40 hex digits, the length of a real SHA-1. Adding `n` makes the hashes differ
    // between instances: mod 0 of instance 3 gets 39 zeros and a 3.
    e.object.sha1 = fmt::format("{:040x}", static_cast<unsigned long long>(i) * 2654435761ull + n);
    e.object.size = 100000 + static_cast<uint64_t>(i) * 37;
    e.object.url =
        *Url::parse(fmt::format("https://cdn.packs.example/data/{:016x}/versions/{:08x}/{}",
                                static_cast<unsigned long long>(i) * 11400714819323198485ull,
                                static_cast<unsigned>(i * 40503u + n), e.object.path));
    m.mod_entries.push_back(std::move(e));
  }
  return *ser_instance_metadata(m);
}

// The data directory and the state that refers to it, with the paths of the files a build reads,
// index by index the same instance in both vectors.
struct Bench {
  testing::TempDir dir{"korvel-bench"};
  BackendState state;
  std::vector<fs::path> metas, settings;

  Bench() {
    state.data_dir = dir.path() / "data";
    state.settings.language = "en";
    auto manifest = std::make_shared<InstanceManifest>();
    for (int n = 0; n < kInstances; ++n) {
      LocalInstance rec;
      rec.id = fmt::format("pack-{:02}", n);
      rec.handle = InstanceHandle(fmt::format("local:00000000-0000-4000-8000-{:012}", n));
      if (n < kListed) {
        // Replaces the local handle with the one derived from URL and id, the same key a catalog
        // card would have.
        rec.handle = InstanceHandle(remote_instance_handle(kBackend, rec.id));
        rec.source = RemoteSource{*Url::parse(kBackend), rec.id};
        rec.last_synced_sha1 = "sha";
        InstanceManifestEntry e;
        e.id = rec.id;
        e.url = *Url::parse(fmt::format("https://packs.example/{}/meta.json", rec.id));
        // Odd instances match their last synced hash and even ones don't, so of the 25 listed 12
        // are Installed and 13 Outdated.
        e.sha1 = n % 2 ? "sha" : "newer";
        e.required_java_version = "17";
        manifest->instances.push_back(std::move(e));
      }
      auto dir = instance_dir(state.data_dir, rec.id);
      metas.push_back(instance_meta_path(dir));
      settings.push_back(instance_settings_path(dir));
      write_text(metas.back(), forge_meta(n));
      InstanceUserSettings s;
      s.xmx_mb = 4096;
      s.optional_mod_sets["set-1"] = true;
      write_text(settings.back(), write_instance_user_settings(s));
      state.storage.instances.push_back(std::move(rec));
    }
    state.catalogs[std::string(kBackend)] = CatalogState{manifest, nullptr, CatalogStatus::Loaded};
    for (const char* name : {"Alex", "Sam", "Kim"}) {
      // Derived from the name, so the ids are the same in each run and every account has a
      // provider of its own.
      Uuid pid = Uuid::new_v3(Uuid::kNamespaceDns, name);
      state.accounts.data.providers[pid] = AuthProviderConfig::offline();
      StorageAccountEntry a;
      a.provider_id = pid;
      a.user_info.username = name;
      state.accounts.data.accounts.push_back(std::move(a));
    }
  }

  // The baseline for the builds: reads both files of each instance, and with `parse` also parses
  // the metadata; the settings are only read. A failure aborts, since skipped files would make the
  // baseline look faster than it is.
  size_t read_all(bool parse) const {
    size_t bytes = 0;
    for (size_t i = 0; i < metas.size(); ++i) {
      auto meta = platform::read_file(metas[i]);
      auto set = platform::read_file(settings[i]);
      if (!meta || !set) std::abort();
      bytes += meta->size() + set->size();
      if (parse && !parse_instance_metadata_json(*meta)) std::abort();
    }
    return bytes;
  }
};

template <class F>
double time_ms(F f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy. Seven values give the fourth smallest; an even count gives the upper of the
// two middle ones. Needs at least one value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
  using namespace korvel;
  int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  // Keeps the cost of log output out of the timings.
  set_log_enabled(false);
  Bench b;
  size_t bytes = b.read_all(false);  // into the page cache
  // `repeat` gets five values per run and the others one, so 7 runs give 35 and 7.
  std::vector<double> read, parse, first, repeat, changed;
  size_t cards = 0;
  for (int r = 0; r < runs; ++r) {
    read.push_back(time_ms([&] { b.read_all(false); }));
    parse.push_back(time_ms([&] { b.read_all(true); }));
    // An empty cache makes the next build a first one again. It must be replaced before each timed
    // first build, or later runs would measure a repeat.
    b.state.scan_cache = std::make_shared<InstanceScanCache>();
    first.push_back(time_ms([&] { cards = build_instance_cards(b.state)->size(); }));
    // Builds follow each other on every publication: several in a row.
    for (int k = 0; k < 5; ++k) repeat.push_back(time_ms([&] { build_instance_cards(b.state); }));
    // A new file in place of one meta.json, as an install writes it.
    auto tmp = b.metas[r % kInstances];
    // Written beside the old file and renamed over it. The text is the same as before, so the file
    // is new but the data is not, and the writing stays outside the timed call.
    tmp += ".new";
    write_text(tmp, forge_meta(r % kInstances));
    fs::rename(tmp, b.metas[r % kInstances]);
    changed.push_back(time_ms([&] { build_instance_cards(b.state); }));
  }
  double rd = median(read), rp = median(parse), f = median(first), rep = median(repeat),
         ch = median(changed);
  std::printf(
      "instance cards: %d installed instances (%d in a catalog), %.1f MB of files, "
      "%zu cards, %d runs (medians)\n",
      kInstances, kListed, static_cast<double>(bytes) / 1048576.0, cards, runs);
  std::printf("  baseline, reading the %d files: %.2f ms\n", 2 * kInstances, rd);
  std::printf("  baseline, reading and parsing on one thread: %.2f ms\n", rp);
  // Divided by the read-and-parse time, so 0.5 means half as long as one thread needs for the same
  // files.
  std::printf("  first build: %.2f ms, %.2f x read-and-parse (goal <= 0.5)\n", f, f / rp);
  std::printf("  repeat build, nothing changed: %.2f ms, %.3f x read (goal <= 0.1)\n", rep,
              rep / rd);
  std::printf("  build after one meta.json changed: %.2f ms\n", ch);
  // The goals are only printed; the exit status doesn't depend on the figures.
  return 0;
}
