/*
 * Runs the library tables and both passes over them against the real embedded data, so the counts,
 * sizes and names expected here have to change together with that data. The table tests pin known
 * rows and the links between tables, and the pass tests compare resulting names in order. Several
 * also capture the log and check its exact messages, which makes wording and sequence part of what
 * is tested. Small helpers build bare libraries, reduce lists to names and look up a replacement
 * set.
 */
#include "instance/overrides.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "instance/version_metadata.hpp"
#include "testing/log_capture.hpp"
#include "testing/reader_cases.hpp"

namespace korvel {
namespace {

// Only the name is set, so rules or downloads seen on a result must have come from a table.
Library lib(std::string name) { return Library{.name = std::move(name)}; }

std::vector<std::string> names(const std::vector<Library>& libs) {
  std::vector<std::string> out;
  for (const auto& l : libs) out.push_back(l.name);
  return out;
}

// The reference points into the process-wide table and stays valid. A miss records a test failure
// but must still return a living object, hence the static empty set; the test then carries on.
const Replacement& replacement_set(std::string_view version) {
  for (const auto& r : library_overrides().overrides) {
    if (r.version == version) return r;
  }
  ADD_FAILURE() << "no set " << version;
  static const Replacement none;
  return none;
}

TEST(LibraryTables, CountsAndTellingRows) {
  const auto& map = lwjgl_version_matches();
  EXPECT_EQ(map.size(), 867u);
  // Several rows sit on either side of a change: 1.13-pre3 maps to 3.1.2 but 1.13-pre4 to 3.1.6,
  // and 22w15a to 3.2.2 but 22w16a to 3.3.1.
  const std::pair<const char*, const char*> rows[] = {
      {"b1.7.3", "2.9.4-nightly-20150209"},
      {"1.12.2", "2.9.4-nightly-20150209"},
      {"rd-132211", "2.9.4-nightly-20150209"},
      {"1.13-pre3", "3.1.2"},
      {"1.13-pre4", "3.1.6"},
      {"1.14.3-pre1", "3.2.1"},
      {"1.14.3-pre2", "3.2.2"},
      {"1.16.5", "3.2.2"},
      {"22w15a", "3.2.2"},
      {"22w16a", "3.3.1"},
      {"1.21.1", "3.3.3"},
      {"24w40a", "3.3.3"},
  };
  for (const auto& [id, lwjgl] : rows) {
    // This has to stop the test on a missing id, because at() on the next line would throw.
    ASSERT_TRUE(map.contains(id)) << id;
    EXPECT_EQ(map.at(id), lwjgl) << id;
  }
  // With no row here, apply_library_overrides only patches this version and keeps its own LWJGL
  // libraries.
  EXPECT_FALSE(map.contains("1.21.4"));

  const auto& overrides = library_overrides();
  EXPECT_EQ(overrides.lwjgl_group_ids,
            (StringSet{"org.lwjgl", "org.lwjgl.lwjgl", "net.java.jinput", "net.java.jutils"}));
  ASSERT_EQ(overrides.overrides.size(), 8u);
  size_t total = 0;
  for (const auto& r : overrides.overrides) total += r.libraries.size();
  EXPECT_EQ(total, 413u);
  // Each mapped LWJGL version needs a replacement set. Without one, apply_library_overrides would
  // remove the LWJGL groups and add nothing in their place.
  for (const auto& [id, lwjgl] : map) {
    bool named = false;
    for (const auto& r : overrides.overrides) named = named || r.version == lwjgl;
    EXPECT_TRUE(named) << lwjgl;
  }

  // One set can hold several libraries with the same name, so nth picks among them, counting from
  // zero.
  auto find = [](std::string_view set, std::string_view name, size_t nth = 0) -> const Library& {
    for (const auto& l : replacement_set(set).libraries) {
      // The decrement runs only when the name matches. With nth at 1, the first match compares 1
      // and leaves 0, and the second compares 0 and is returned.
      if (l.name == name && nth-- == 0) return l;
    }
    ADD_FAILURE() << name;
    static const Library none;
    return none;
  };
  EXPECT_EQ(find("3.3.3", "org.lwjgl:lwjgl:3.3.3").downloads->artifact->size, 785029u);
  EXPECT_EQ(find("3.3.3", "org.lwjgl:lwjgl-natives-windows:3.3.3").downloads->artifact->size,
            165442u);
  // The second entry of this name is the one that carries the natives classifiers.
  EXPECT_EQ(
      find("3.2.2", "org.lwjgl:lwjgl:3.2.2", 1).downloads->classifiers->at("natives-windows").size,
      279593u);
  const auto& platform =
      find("2.9.4-nightly-20150209", "org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209");
  EXPECT_EQ(platform.downloads->artifact->size, 22u);
  EXPECT_EQ(platform.downloads->classifiers->at("natives-windows").size, 613748u);
  EXPECT_EQ(platform.natives->size(), 6u);

  const auto& patches = library_patches();
  // The checks below index the list by position, so a wrong size has to end the test here.
  ASSERT_EQ(patches.size(), 3u);
  EXPECT_FALSE(patches[0].override_);
  EXPECT_EQ(names(*patches[0].additional_libraries),
            std::vector<std::string>{"ca.weblite:java-objc-bridge:1.1.0-velodra.1"});
  EXPECT_EQ(patches[1].match.size(), 7u);
  EXPECT_EQ(patches[1].override_->rules->size(), 2u);
  EXPECT_FALSE(patches[1].override_->downloads);
  EXPECT_FALSE(patches[2].additional_libraries);
}

TEST(LibraryTables, ApplicableLibrariesPerSetForWindowsAndLinux) {
  struct Counts {
    const char* version;
    size_t windows;
    size_t linux;
  };
  // Rows are paired with the table by index, so they must keep its order and length. The platform
  // matters for some sets: 3.3.3 gives 32 libraries on Windows and 16 on Linux, while 3.1.2 gives
  // 12 on both.
  const Counts counts[] = {
      {"3.3.3", 32, 16}, {"3.1.2", 12, 12}, {"3.3.2", 32, 16}, {"3.2.1", 12, 12},
      {"3.1.6", 12, 12}, {"3.2.2", 14, 14}, {"3.3.1", 28, 14}, {"2.9.4-nightly-20150209", 6, 6}};
  const auto& sets = library_overrides().overrides;
  for (size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(sets[i].version, counts[i].version);
    VersionMetadata v{.id = "x", .libraries = sets[i].libraries};
    EXPECT_EQ(applicable_libraries({v}, true, GamePlatform::windows_x86_64()).size(),
              counts[i].windows)
        << counts[i].version;
    EXPECT_EQ(applicable_libraries({v}, true, GamePlatform::linux_x86_64()).size(), counts[i].linux)
        << counts[i].version;
  }
}

// The accessor returns a reference to its static, so equal addresses in the four threads mean they
// share one table.
TEST(LibraryTables, BuiltOnceUnderConcurrentFirstUse) {
  const LibraryOverrides* seen[4] = {};
  std::vector<std::thread> threads;
  // Each lambda captures a reference to its own array slot, so the threads write to separate
  // elements. The slots are read only after the joins.
  for (auto& s : seen) threads.emplace_back([&s] { s = &library_overrides(); });
  for (auto& t : threads) t.join();
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(LibraryTables, ReaderErrors) {
  // Each pair is an input and its expected message. A struct may also be given as an array, but
  // its length must equal the field count, which is why [["a"],null] fails with length 2 and an
  // empty override array with length 0.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"override":null}])", "missing field `match`"},
      {R"([[["a"],null]])", "invalid length 2, expected struct LibraryPatches with 3 elements"},
      {R"([{"match":"a"}])", "invalid type: string \"a\", expected a sequence"},
      {R"([{"match":[],"match":[]}])", "duplicate field `match`"},
      {R"([{"match":[],"override":[]}])",
       "invalid length 0, expected struct LibraryPatch with 3 elements"},
      {R"({})", "invalid type: map, expected a sequence"},
  };
  testing::expect_reader_errors(cases, json_read<std::vector<LibraryPatches>>);
  auto overrides = json_read<LibraryOverrides>(R"({"lwjgl_group_ids":["a","a"]})");
  ASSERT_FALSE(overrides);
  EXPECT_EQ(overrides.error().message(), "missing field `overrides`");
  // The unknown key "x" is ignored rather than rejected, and the repeated group id collapses into
  // one set element.
  auto set = json_read<LibraryOverrides>(
      R"({"lwjgl_group_ids":["a","a"],"overrides":[{"version":"1","libraries":[],"x":1}]})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->lwjgl_group_ids.size(), 1u);
}

TEST(ApplyLibraryOverrides, UnknownVersionAndNoMatchLeavesListAlone) {
  testing::LogCapture logs;
  // The second library belongs to an LWJGL group but stays, because groups are filtered only for a
  // version found in the table.
  std::vector<Library> input{lib("a:b:1"), lib("org.lwjgl:lwjgl:3.2.2"), lib("nocolon")};
  EXPECT_EQ(apply_library_overrides(input, "no-such-version"), input);
  EXPECT_EQ(logs.messages("instance::overrides"),
            (std::vector<std::string>{"No main lwjgl version found",
                                      "Processed 3 libraries with mojang overrides",
                                      "Processed 3 libraries with overrides"}));
}

TEST(ApplyLibraryOverrides, ReplacesLwjglGroupsOfAMappedVersion) {
  testing::LogCapture logs;
  // Five of the seven inputs fall in a listed group. The last has no colon, so its whole name
  // counts as the group and it is removed too. The two survivors keep their order, and the six
  // libraries of the set follow, giving the eight in the final log line.
  std::vector<Library> input{lib("org.lwjgl.lwjgl:lwjgl:2.9.2"),
                             lib("com.x:y:1"),
                             lib("net.java.jinput:jinput:2.0.5"),
                             lib("net.java.jutils:jutils:1.0.0"),
                             lib("org.lwjgl:lwjgl:3"),
                             lib("com.z:w:2"),
                             lib("org.lwjgl")};
  auto out = apply_library_overrides(input, "1.12.2");
  auto expected = std::vector<std::string>{"com.x:y:1", "com.z:w:2"};
  for (const auto& l : replacement_set("2.9.4-nightly-20150209").libraries)
    expected.push_back(l.name);
  EXPECT_EQ(names(out), expected);
  EXPECT_EQ(
      logs.messages("instance::overrides"),
      (std::vector<std::string>{"Found main lwjgl version: 2.9.4-nightly-20150209",
                                "Processed 7 libraries with mojang overrides",
                                "Adding override libraries for version 2.9.4-nightly-20150209",
                                "Processed 8 libraries with overrides"}));
  // The set is added even when there was nothing to replace.
  EXPECT_EQ(apply_library_overrides({}, "1.16.5"), replacement_set("3.2.2").libraries);
}

TEST(ApplyLibraryPatches, RulesReplacedAndAdditionsInsertedBefore) {
  testing::LogCapture logs;
  // The natives and the disallow rule are set so the test can tell a kept field from a replaced
  // one.
  Library t2s = lib("com.mojang:text2speech:1.10.3");
  t2s.natives = StringMap{{"windows", "natives-windows"}};
  t2s.rules = std::vector<Rule>{{.action = "disallow"}};
  auto out = apply_library_patches({t2s});
  ASSERT_EQ(names(out), (std::vector<std::string>{"com.mojang:text2speech:1.11.3",
                                                  "com.mojang:text2speech:1.10.3"}));
  // The natives survive while the rules become the patch's. The original rule would have blocked
  // Windows; the patched library is allowed there, and the one inserted before it is not.
  EXPECT_EQ(out[1].natives, t2s.natives);
  EXPECT_EQ(out[1].rules, library_patches()[1].override_->rules);
  EXPECT_TRUE(rules_allow_platform(*out[1].rules, GamePlatform::windows_x86_64()));
  EXPECT_FALSE(rules_allow_platform(*out[0].rules, GamePlatform::windows_x86_64()));
  EXPECT_EQ(
      logs.messages("instance::overrides"),
      (std::vector<std::string>{"Modifying library: com.mojang:text2speech:1.10.3",
                                "Adding additional libraries for com.mojang:text2speech:1.10.3",
                                "Processed 2 libraries with mojang overrides"}));

  // Version 1.1 only has its rules replaced. Each 1.0.0 entry gets its own added library in front,
  // so three inputs become five outputs.
  auto bridge = apply_library_patches({lib("ca.weblite:java-objc-bridge:1.1"),
                                       lib("ca.weblite:java-objc-bridge:1.0.0"),
                                       lib("ca.weblite:java-objc-bridge:1.0.0")});
  EXPECT_EQ(names(bridge),
            (std::vector<std::string>{
                "ca.weblite:java-objc-bridge:1.1", "ca.weblite:java-objc-bridge:1.1.0-velodra.1",
                "ca.weblite:java-objc-bridge:1.0.0", "ca.weblite:java-objc-bridge:1.1.0-velodra.1",
                "ca.weblite:java-objc-bridge:1.0.0"}));
  EXPECT_FALSE(rules_allow_platform(*bridge[0].rules, GamePlatform::windows_x86_64()));
  // The entry matching 1.0.0 has no override part, so the library itself keeps its empty rules.
  EXPECT_FALSE(bridge[2].rules);
}

}  // namespace
}  // namespace korvel
