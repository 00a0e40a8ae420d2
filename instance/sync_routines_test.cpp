/*
 * Checks how saved choices and defaults merge into one state per optional set, and how repeated
 * calls add to one SyncPlan. The input is built in memory, and the second test reuses its plan so
 * that the second call meets the results of the first.
 */
#include "instance/sync_routines.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "instance/sync_plan.hpp"

namespace korvel {
namespace {

// Declared for this test only, so the resolver has to be a template that needs no more than these
// two members.
struct Set {
  std::string id;
  bool enabled_by_default;
};

TEST(ResolveOptionalSetStates, SavedChoiceElseDefault) {
  // "dup" occurs twice without a saved choice, and the later default, false, wins. "gone" is saved
  // but belongs to no set, so it must not appear in the result.
  std::vector<Set> sets{{"shaders", true}, {"maps", false}, {"dup", true}, {"dup", false}};
  std::map<std::string, bool> saved{{"shaders", false}, {"gone", true}};
  auto states = resolve_optional_set_states(sets, saved);
  EXPECT_EQ(states, (std::unordered_map<std::string, bool>{
                        {"shaders", false}, {"maps", false}, {"dup", false}}));
  EXPECT_EQ(resolve_optional_set_states(sets, std::map<std::string, bool>{}).at("shaders"), true);
  EXPECT_TRUE(resolve_optional_set_states(std::vector<Set>{}, saved).empty());
}

TEST(ExtendSyncPlan, AppendsInOrderAndKeepsOneDeletionPerPath) {
  auto task = [](const char* path) { return FileCheckTask{1, Url(), path, std::nullopt}; };
  SyncPlan plan;
  plan.warnings.push_back({ModSyncWarningKind::Removed, "kept", "/g/mods/x.jar"});
  extend_sync_plan(plan, std::vector<FileCheckTask>{task("/a"), task("/b")},
                   std::vector<ConfigTask>{{"/g/c.json", {}, ConfigType::Toml}},
                   std::vector<std::filesystem::path>{"/g/d", "/g/e"},
                   std::vector<OptionalModLink>{{"/s", "/t"}});
  // "/g/./d" is "/g/d" once normalised, so only "/g/f" is new and three deletions remain, in the
  // order first seen.
  extend_sync_plan(plan, std::vector<FileCheckTask>{task("/c")}, std::vector<ConfigTask>{},
                   std::vector<std::filesystem::path>{"/g/./d", "/g/f"},
                   std::vector<OptionalModLink>{});
  ASSERT_EQ(plan.check.size(), 3u);
  EXPECT_EQ(plan.check[2].path, "/c");
  EXPECT_EQ(plan.config.size(), 1u);
  EXPECT_EQ(plan.delete_.paths(), (std::vector<std::filesystem::path>{"/g/d", "/g/e", "/g/f"}));
  EXPECT_EQ(plan.optional_links.size(), 1u);
  EXPECT_EQ(plan.warnings.size(), 1u);
}

}  // namespace
}  // namespace korvel
