#include "instance/sync_routines.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel {
namespace {

struct Set {
  std::string id;
  bool enabled_by_default;
};

TEST(ResolveOptionalSetStates, SavedChoiceElseDefault) {
  std::vector<Set> sets{{"shaders", true}, {"maps", false}, {"dup", true}, {"dup", false}};
  std::map<std::string, bool> saved{{"shaders", false}, {"gone", true}};
  auto states = resolve_optional_set_states(sets, saved);
  EXPECT_EQ(states, (std::unordered_map<std::string, bool>{
                        {"shaders", false}, {"maps", false}, {"dup", false}}));
  EXPECT_EQ(resolve_optional_set_states(sets, std::map<std::string, bool>{}).at("shaders"), true);
  EXPECT_TRUE(resolve_optional_set_states(std::vector<Set>{}, saved).empty());
}

struct Plan {
  std::vector<int> check_tasks;
  std::vector<std::string> config_tasks;
  std::vector<std::filesystem::path> delete_tasks;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> optional_mod_tasks;
  int untouched = 7;
};

TEST(ExtendSyncPlan, AppendsInOrder) {
  Plan plan;
  extend_sync_plan(
      plan, std::vector<int>{1, 2}, std::vector<std::string>{"c"},
      std::vector<std::filesystem::path>{"d"},
      std::vector<std::pair<std::filesystem::path, std::filesystem::path>>{{"s", "t"}});
  extend_sync_plan(plan, std::vector<int>{3}, std::vector<std::string>{},
                   std::vector<std::filesystem::path>{},
                   std::vector<std::pair<std::filesystem::path, std::filesystem::path>>{});
  EXPECT_EQ(plan.check_tasks, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(plan.config_tasks, std::vector<std::string>{"c"});
  EXPECT_EQ(plan.delete_tasks.size(), 1u);
  EXPECT_EQ(plan.optional_mod_tasks.size(), 1u);
  EXPECT_EQ(plan.untouched, 7);
}

TEST(IndexZipEntries, TextNamesWithTruePositions) {
  std::vector<ZipEntryName> entries{
      {"fabric.mod.json", false}, {"caf\xC3\xA9/mods.toml", true}, {"caf\xC3\xA9/unflagged", false},
      {"bad\xFF", true},          {"fabric.mod.json", false},      {"META-INF/MODS.TOML", false},
  };
  auto index = index_zip_entries_by_name(entries);
  EXPECT_EQ(index,
            (std::unordered_map<std::string, size_t>{
                {"fabric.mod.json", 4}, {"caf\xC3\xA9/mods.toml", 1}, {"META-INF/MODS.TOML", 5}}));
}

}  // namespace
}  // namespace korvel
