/*
 * Checks how applicable_libraries merges the libraries of several versions into one list for a
 * platform. The cases cover rules that exclude a library, later versions replacing earlier ones,
 * names of unusual shape, and the LWJGL overrides, which the boolean argument marks as already
 * applied. Results are compared by name and order.
 */
#include <gtest/gtest.h>

#include "instance/overrides.hpp"
#include "instance/version_metadata.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

// No rules and an empty rule list are different inputs: "g:empty:1" has an empty list and is
// missing from both results below.
Library lib(std::string name, std::optional<std::vector<Rule>> rules = std::nullopt) {
  return Library{.name = std::move(name), .rules = std::move(rules)};
}

VersionMetadata version(std::string id, std::vector<Library> libraries) {
  return VersionMetadata{.id = std::move(id), .libraries = std::move(libraries), .main_class = "M"};
}

std::vector<std::string> names(const std::vector<Library>& libs) {
  std::vector<std::string> out;
  for (const auto& l : libs) out.push_back(l.name);
  return out;
}

const auto kWindows = GamePlatform::windows_x86_64();
const auto kLinux = GamePlatform::linux_x86_64();
const std::vector<Rule> kOsxOnly{{.action = "allow", .os = Os{.name = "osx"}}};
const std::vector<Rule> kLinuxOnly{{.action = "allow", .os = Os{.name = "linux"}}};

TEST(ApplicableLibraries, LaterVersionsWinPerKey) {
  EXPECT_TRUE(applicable_libraries({}, true, kWindows).empty());
  // "g:mac:1" and "g:mac:2" differ only in version, and the osx rule removes the first on both
  // platforms tested. "g:n:1:natives" has a fourth part and so does not compete with "g:n:1".
  auto base = version("1.0", {lib("g:a:1.0"), lib("g:same:1"), lib("g:n:1"), lib("g:n:1:natives"),
                              lib("g:mac:1", kOsxOnly), lib("g:mac:2"),
                              lib("g:empty:1", std::vector<Rule>{}), lib("g:lin:1", kLinuxOnly)});
  auto loader = version("loader", {lib("g:a:2.0"), lib("g:same:1")});
  auto result = applicable_libraries({base, loader}, true, kWindows);
  // "g:a:2.0" from the loader displaces "g:a:1.0", while "g:same:1", named with the same version
  // by both, stays twice.
  EXPECT_EQ(names(result), (std::vector<std::string>{"g:a:2.0", "g:same:1", "g:same:1", "g:n:1",
                                                     "g:n:1:natives", "g:mac:2"}));
  EXPECT_EQ(names(applicable_libraries({base, loader}, true, kLinux)),
            (std::vector<std::string>{"g:a:2.0", "g:same:1", "g:same:1", "g:n:1", "g:n:1:natives",
                                      "g:mac:2", "g:lin:1"}));
}

TEST(ApplicableLibraries, OddNamesFormTheirOwnKeys) {
  auto v = version("x", {lib("g:a"), lib("g:a"), lib("g:a:1:c:e"), lib("g:a:2:c:e"), lib("plain"),
                         lib("plain")});
  // Names without a version are kept even when repeated. Of the two five-part names, which differ
  // only in version, the first stays.
  EXPECT_EQ(names(applicable_libraries({v}, true, kWindows)),
            (std::vector<std::string>{"g:a", "g:a", "g:a:1:c:e", "plain", "plain"}));
}

TEST(ApplicableLibraries, OverridesAppliedWhenNotYetDone) {
  testing::LogCapture logs;
  auto v = version("1.16.5", {lib("org.lwjgl:lwjgl:3.2.1"), lib("com.x:y:1")});
  auto windows = applicable_libraries({v}, false, kWindows);
  // One library is left from the version itself, and 14 LWJGL entries replace the single 3.2.1
  // one.
  EXPECT_EQ(windows.size(), 1u + 14u);
  EXPECT_EQ(windows.front().name, "com.x:y:1");
  for (size_t i = 1; i < windows.size(); ++i) {
    EXPECT_TRUE(windows[i].name.starts_with("org.lwjgl:")) << windows[i].name;
    EXPECT_FALSE(windows[i].name.ends_with("3.2.1"));
  }
  EXPECT_EQ(applicable_libraries({v}, false, kLinux).size(), 1u + 14u);
  EXPECT_EQ(logs.messages("instance::overrides").front(), "Found main lwjgl version: 3.2.2");
  // Already applied: the version's own libraries stand.
  EXPECT_EQ(names(applicable_libraries({v}, true, kWindows)),
            (std::vector<std::string>{"org.lwjgl:lwjgl:3.2.1", "com.x:y:1"}));
}

}  // namespace
}  // namespace korvel
