/*
 * Checks which path texts share a key, and that the delete list keeps its order and its key set in
 * step.
 */
#include "instance/sync_plan.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(PathKey, ComparesComponentsUnderTheGamesRules) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // A leading separator is dropped like a doubled one, whereas ".." is not resolved and letter
  // case counts.
  const Case cases[] = {
      {"mods/a.jar", "mods/a.jar", true},
      {"mods\\a.jar", "mods/a.jar", true},
      {"mods//./a.jar/", "mods/a.jar", true},
      {"/g/mods/a.jar", "g/mods/a.jar", true},
      {"mods/../a.jar", "a.jar", false},
      {"mods/A.jar", "mods/a.jar", false},
      {"mods/a.jar", "mods/a.jar.", false},
      {"", "./.", true},
      {"ab/c", "a/bc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathKey(std::string_view(c.a)) == PathKey(std::string_view(c.b)), c.equal)
        << c.a << " vs " << c.b;
    // Equal keys must hash alike, or a lookup in a PathKeySet could miss them.
    if (c.equal) {
      EXPECT_EQ(PathKeyHash{}(PathKey(std::string_view(c.a))),
                PathKeyHash{}(PathKey(std::string_view(c.b))));
    }
  }
  EXPECT_TRUE(PathKey(std::string_view("./.")).empty());
}

TEST(DeleteList, KeepsFirstPlaceOfEqualPaths) {
  DeleteList list;
  EXPECT_TRUE(list.push("/g/mods/a.jar"));
  EXPECT_TRUE(list.push("/g/mods/b.jar"));
  // Refused because the "." part drops out, leaving the key of the first path.
  EXPECT_FALSE(list.push("/g/mods/./a.jar"));
  EXPECT_TRUE(list.contains("/g//mods/b.jar"));
  EXPECT_EQ(list.paths(), (std::vector<std::filesystem::path>{"/g/mods/a.jar", "/g/mods/b.jar"}));
  list.retain([](const std::filesystem::path& p) { return p.filename() != "a.jar"; });
  EXPECT_EQ(list.paths(), (std::vector<std::filesystem::path>{"/g/mods/b.jar"}));
  // Accepted again because retain also dropped the key; the path now goes last.
  EXPECT_TRUE(list.push("/g/mods/a.jar"));
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace korvel
