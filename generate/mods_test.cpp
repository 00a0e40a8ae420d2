/*
 * Runs choose_mod_list and then check_mod_sync_policy over a table of cases, against real jars
 * written to a temporary directory. Each case ends as plain strings, either one error text or one
 * summary per mod, so both steps share one expectation column. Cases that succeed also have their
 * warnings compared, and scanned ones their objects and copy tasks. A second test shows that
 * nothing is scanned when no publish options are set.
 */
#include "generate/mods.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using Globs = std::map<std::string, std::vector<std::string>>;

// "id" for a jar declaring it, "" for a jar without metadata, "<dir>" for a
// directory.
using ModsDir = std::map<std::string, std::string>;

// An entry as a caller would hand it over, with a default object. An empty OS list stands for
// every system, which is why a[windows] and a[] collide in the cases below.
ModEntry given(std::string id, std::vector<std::string> os = {}) {
  return ModEntry{std::move(id), Object{}, std::move(os)};
}

// The mode is fixed because neither step under test reads it.
ModSyncSettings policy(std::vector<std::string> required, std::vector<std::string> blocked,
                       std::vector<OptionalModSet> sets = {}) {
  return ModSyncSettings{ModSyncMode::Mirror, std::move(required), std::move(blocked),
                         std::move(sets)};
}

OptionalModSet set(std::string id, std::vector<std::string> mods) {
  OptionalModSet s;
  s.id = std::move(id);
  s.mod_ids = std::move(mods);
  return s;
}

// One row of the table. Without `given` the list comes from scanning `mods_dir`; the policy check
// then runs on whichever list came out.
struct ModsCase {
  std::string name;
  std::optional<ModsDir> mods_dir;  // none: no mods directory at all
  Globs globs;
  std::optional<std::vector<ModEntry>> given;
  ModSyncSettings sync;
  // "id[os,os]" per mod in order, or the error text (as a prefix, with the
  // source root written as "<root>").
  std::vector<std::string> out;
  // Compared only when the case succeeds; a case that ends in an error does not have its warnings
  // looked at.
  std::vector<std::string> warnings = {};
};

// For example, "alpha" for linux and windows becomes "alpha[linux,windows]", and a mod without an
// OS list becomes "b[]".
std::string summary(const ModEntry& mod) {
  std::string out = mod.mod_id + "[";
  for (size_t i = 0; i < mod.os.size(); ++i) out += (i ? "," : "") + mod.os[i];
  return out + "]";
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as an empty string is found at every position and the
// loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != text.npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(ModsStepTest, Cases) {
  const ModsDir two = {{"alpha.jar", "alpha"}, {"beta.jar", "beta"}};
  // Where a case holds two faults, the expected text fixes which one is reported. In "blocked
  // before required" the pack holds the blocked "a" and lacks the required "missing", and only the
  // blocked id is named.
  const std::vector<ModsCase> cases = {
      {"a given list comes out sorted",
       std::nullopt,
       {},
       std::vector{given("b"), given("a", {"windows"})},
       {},
       {"a[windows]", "b[]"}},
      {"given: the same id for windows and linux",
       std::nullopt,
       {},
       std::vector{given("a", {"windows"}), given("a", {"linux"})},
       {},
       {"a[windows]", "a[linux]"}},
      {"given: the same id for windows and every system",
       std::nullopt,
       {},
       std::vector{given("a", {"windows"}), given("a")},
       {},
       {"mod id appears in more than one jar for the same OS: a"}},
      {"unknown OS with a mods directory",
       two,
       {{"*.jar", {"macos"}}},
       std::nullopt,
       {},
       {"unknown OS 'macos', expected one of windows, osx, linux"}},
      {"unknown OS, capital letter",
       two,
       {{"*.jar", {"linux", "Windows"}}},
       std::nullopt,
       {},
       {"unknown OS 'Windows', expected one of windows, osx, linux"}},
      {"unknown OS without a mods directory is never checked",
       std::nullopt,
       {{"*.jar", {"macos"}}, {"[x", {"linux"}}},
       std::nullopt,
       {},
       {}},
      {"a bad glob with a mods directory",
       two,
       {{"[x", {"linux"}}},
       std::nullopt,
       {},
       {"invalid mod glob '[x': unclosed character class; missing ']'"}},
      {"OS lists merged and agreeing",
       two,
       {{"alpha*", {"linux", "windows", "windows"}}, {"*.jar", {"windows", "linux"}}},
       std::nullopt,
       {},
       {"alpha[linux,windows]", "beta[linux,windows]"}},
      {"OS lists in conflict",
       two,
       {{"alpha*", {"windows"}}, {"*.jar", {"linux"}}},
       std::nullopt,
       {},
       {"mod jar matches globs with different OS lists: alpha.jar"}},
      {"no glob matches", two, {{"gamma*", {"osx"}}}, std::nullopt, {}, {"alpha[]", "beta[]"}},
      {"upper-case extension and a bare .jar are skipped",
       ModsDir{{"upper.JAR", "upper"}, {".jar", "dot"}, {"notes.txt", "notes"}},
       {},
       std::nullopt,
       {},
       {}},
      {"a directory named pack.jar",
       ModsDir{{"pack.jar", "<dir>"}},
       {},
       std::nullopt,
       {},
       {"failed to extract mod id from <root>/mods/pack.jar: file I/O failed while reading mod "
        "jar: "}},
      {"the file-name fallback and the skip",
       ModsDir{{"nometa-1.2.jar", ""}, {"1.2-x.jar", ""}},
       {},
       std::nullopt,
       {},
       {"nometa[]"},
       {"Using filename fallback for mod id 'nometa': <root>/mods/nometa-1.2.jar",
        "Skipping <root>/mods/1.2-x.jar, failed to extract mod id"}},
      {"two scanned jars with one id",
       ModsDir{{"a1.jar", "same"}, {"a2.jar", "same"}},
       {},
       std::nullopt,
       {},
       {"mod id appears in more than one jar for the same OS: same"}},
      {"a blocked id in the scan",
       two,
       {},
       std::nullopt,
       policy({}, {"beta"}),
       {"blocked mod id appears in mod pack: beta"}},
      // Policy checks, in their order.
      {"blocked before required",
       std::nullopt,
       {},
       std::vector{given("a")},
       policy({"missing"}, {"a"}),
       {"blocked mod id appears in mod pack: a"}},
      {"blocked twice",
       std::nullopt,
       {},
       std::vector{given("a")},
       policy({}, {"x", "x"}),
       {"mod id appears in more than one mod sync policy: x"}},
      {"required missing from an empty list",
       std::nullopt,
       {},
       std::nullopt,
       policy({"a"}, {}),
       {"optional/required override not present in mod pack: a"}},
      {"required and optional",
       std::nullopt,
       {},
       std::vector{given("a")},
       policy({"a"}, {}, {set("s", {"a"})}),
       {"mod id appears in more than one mod sync policy: a"}},
      {"optional set ids repeated before members",
       std::nullopt,
       {},
       std::vector{given("a")},
       policy({}, {}, {set("s", {"a"}), set("s", {"missing"})}),
       {"duplicate optional mod set id: s"}},
      {"optional member missing",
       std::nullopt,
       {},
       std::vector{given("a")},
       policy({}, {}, {set("s", {"b"})}),
       {"optional/required override not present in mod pack: b"}},
      {"a policy that holds",
       std::nullopt,
       {},
       std::vector{given("b"), given("a"), given("c")},
       policy({"a"}, {"z"}, {set("s", {"b"}), set("t", {"c"})}),
       {"a[]", "b[]", "c[]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps the jars of one out of the scan of the next.
    testing::TempDir root;
    // Without a value the directory is not created at all, which is the situation in which globs
    // are never compiled.
    if (c.mods_dir) {
      fs::create_directories(root / "mods");
      for (const auto& [name, id] : *c.mods_dir) {
        const fs::path path = root / "mods" / name;
        // A directory called "pack.jar" passes the extension test, so the failure has to come from
        // reading it as a jar.
        if (id == "<dir>") {
          fs::create_directories(path);
        } else if (id.empty()) {
          // A valid zip with no mod metadata, which leaves only the file name as a source for the
          // id: "nometa-1.2.jar" gives "nometa", and "1.2-x.jar" gives none.
          testing::write_zip(path, {testing::zip_entry("a/B.class", "x")});
        } else {
          // The id is pasted into the JSON unescaped, so ids in the table must not contain quotes
          // or backslashes.
          testing::write_zip(path,
                             {testing::zip_entry("fabric.mod.json", R"({"id":")" + id + "\"}")});
        }
      }
    }
    GenerateSpec spec;
    spec.mod_sync = c.sync;
    spec.mod_globs = c.globs;
    // The source root and the publish options are set for every case, so whether a scan takes
    // place depends on `given` alone.
    spec.source_root = root.path();
    spec.publish = PublishOptions{*Url::parse("https://h/p/"), false};
    const GenerateLocation location{"/data", "instances/pack"};
    // Has to exist before the call below so that the warnings of the scan are recorded.
    testing::LogCapture logs;
    std::vector<CopyTask> copies;
    // The list is copied into the coroutine, so the table row stays unchanged; the spec, the
    // location and the copy vector are passed by reference and outlive the call.
    auto mods = block_on(choose_mod_list(c.given, spec, location, copies));
    std::vector<std::string> got;
    std::string error;
    if (mods) {
      // The policy is checked only against a list that came out. Its error lands in the same
      // string as a scan error, so a row does not say which step failed.
      if (auto ok = check_mod_sync_policy(spec.mod_sync, *mods); !ok) {
        error = ok.error().display();
      } else {
        for (const auto& m : *mods) got.push_back(summary(m));
      }
    } else {
      error = mods.error().display();
    }
    // The temporary path differs between runs, so it is replaced before comparing.
    error = replace_all(error, root.path().string(), "<root>");
    if (!error.empty()) {
      // An error case must list exactly one text. It is matched as a prefix because a message may
      // end in a system-dependent reason, as the one for "pack.jar" does.
      ASSERT_EQ(c.out.size(), 1u) << error;
      EXPECT_TRUE(error.starts_with(c.out[0])) << error;
      continue;
    }
    // Also catches a case that should have failed but did not: the mod summaries then differ from
    // the expected error text.
    EXPECT_EQ(got, c.out);
    std::vector<std::string> warnings;
    for (const auto& r : logs.records()) {
      if (r.level == LogLevel::Warn)
        warnings.push_back(replace_all(r.message, root.path().string(), "<root>"));
    }
    EXPECT_EQ(warnings, c.warnings);
    // A given list has no source files to copy, and its default objects have nothing to compare.
    if (c.given) {
      EXPECT_TRUE(copies.empty());
      continue;
    }
    // Scanned jars: an object below the base URL and a copy into the game
    // directory, in mod order.
    ASSERT_EQ(copies.size(), mods->size());
    // The copy tasks run parallel to the sorted mods, so one index serves both.
    for (size_t i = 0; i < mods->size(); ++i) {
      const Object& o = (*mods)[i].object;
      EXPECT_TRUE(o.path.starts_with("mods/")) << o.path;
      // The instance path and "minecraft" stand between the base URL and the object's own path,
      // mirroring the copy target below.
      EXPECT_EQ(o.url.as_str(), "https://h/p/instances/pack/minecraft/" + o.path);
      EXPECT_EQ(o.size, fs::file_size(root / o.path));
      EXPECT_EQ(copies[i].source, root / o.path);
      EXPECT_EQ(copies[i].target, fs::path("/data/instances/pack/minecraft") / o.path);
    }
  }
}

// The spec has a source root and a real jar but no publish options, so the result must be an empty
// list with no copies and no log records.
TEST(ModsStepTest, NoScanWithoutPublishing) {
  testing::TempDir root;
  fs::create_directories(root / "mods");
  testing::write_zip(root / "mods" / "alpha.jar",
                     {testing::zip_entry("fabric.mod.json", R"({"id":"alpha"})")});
  GenerateSpec spec;
  spec.source_root = root.path();
  // "macos" would be refused if this glob were compiled, so a successful result shows that the
  // scan did not start.
  spec.mod_globs = {{"*", {"macos"}}};
  std::vector<CopyTask> copies;
  testing::LogCapture logs;
  auto mods = block_on(choose_mod_list(std::nullopt, spec, {"/data", "instances/x"}, copies));
  ASSERT_TRUE(mods) << mods.error().display();
  EXPECT_TRUE(mods->empty());
  EXPECT_TRUE(copies.empty());
  EXPECT_TRUE(logs.records().empty());
}

}  // namespace
}  // namespace korvel
