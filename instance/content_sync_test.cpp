/*
 * Plans content rules against real files in a temporary game directory and checks which
 * placements, configuration edits and deletions come out. Small builders make the rules, and their
 * objects share one hash, size and URL, so that objects differ by path alone. A fixture holds the
 * directory and the sync context. Files have to be put down before planning, because the planner
 * decides by what it finds on disk, and the planned paths are then turned back into text relative
 * to the game directory. Only the repeated-sync test at the end carries its plans out.
 */
#include "instance/content_sync.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "instance/mod_sync.hpp"
#include "testing/temp_dir.hpp"
#include "utils/json_value.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// The parse result is dereferenced unchecked, so the text must be a valid URL.
Url url(std::string_view text) { return *Url::parse(text); }

// The size of 3 and the hash come back in the assertions on planned tasks, so a change here has to
// be made there too.
Object object(std::string path) {
  return Object{std::move(path), "0123456789012345678901234567890123456789", 3,
                url("https://files.example/o")};
}

// Written as braces in the cases: {3} is version 3 applied always, while {{}, kUpdate} has no
// version and applies on updates only. A rule without a version is due on every run that does not
// pass it over.
struct RuleOpts {
  std::optional<uint32_t> version;
  ApplyOn apply_on = ApplyOn::Always;
};

// The object's path is given apart from the rule's so that a case can make the two disagree. With
// nullopt the rule has no object at all, which the planner answers with a missing-object error.
ContentRule file_rule(std::string path, std::optional<std::string> object_path,
                      bool overwrite = true, RuleOpts opts = {}) {
  FileRule kind;
  if (object_path) kind.object = object(*object_path);
  kind.overwrite = overwrite;
  return ContentRule{std::move(path), opts.apply_on, opts.version, kind};
}

// Object paths start at the game directory, not at the rule's own path, so an object in "d" is
// written "d/o.txt". The three flags are positional: clean up, skip when complete, overwrite.
ContentRule dir_rule(std::string path, std::vector<std::string> objects, bool delete_extra,
                     bool skip_if_exists = false, bool overwrite = true, RuleOpts opts = {}) {
  DirectoryRule kind;
  for (auto& o : objects) kind.objects.push_back(object(o));
  kind.delete_extra = delete_extra;
  kind.skip_if_dir_exists = skip_if_exists;
  kind.overwrite = overwrite;
  return ContentRule{std::move(path), opts.apply_on, opts.version, kind};
}

// Holds exactly one option, the count the table test expects in each planned configuration task.
ContentRule config_rule(std::string path, RuleOpts opts = {}) {
  ConfigOptionsRule kind;
  kind.config_type = ConfigType::Properties;
  kind.options = {ConfigOption{{std::string("k")}, JsonValue(true)}};
  return ContentRule{std::move(path), opts.apply_on, opts.version, kind};
}

// Each instance owns its temporary directory, so files put down for one case cannot be seen by the
// next.
struct Fixture {
  testing::TempDir dir;
  SyncContext context;
  fs::path game;

  // The root and instance path must be set before the game directory is computed from the context.
  // The planner uses the same function, so both sides agree on where the rules' paths begin.
  Fixture() {
    context.root = dir.path();
    context.instance_path = "instances/a";
    game = sync_game_dir(context);
    fs::create_directories(game);
  }
  // Parent directories are made first because opening a stream for writing does not create them.
  void put(const std::string& rel, std::string_view bytes = "old") {
    auto path = game / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Works on the text of the paths alone: the file need not exist, and a link keeps its own name
  // instead of its target's.
  std::string rel(const fs::path& path) const { return path.lexically_relative(game).string(); }
};

TEST(PlanContentRules, EdgeCases) {
  constexpr auto kUpdate = ApplyOn::Update;
  // One planner run: the files on disk and the earlier metadata go in, the expected plan comes
  // out. A case that leaves out the last field has an empty error and is expected to succeed.
  struct Case {
    const char* name;
    std::vector<ContentRule> rules;
    std::vector<ContentRule> previous;
    bool force;
    bool launch;
    std::vector<std::string> files;
    // Compared in order: tasks follow the rules, then the objects within a rule, and of two tasks
    // for one target the first stays.
    std::vector<std::string> check;
    std::vector<std::string> config;
    // A set, so these cases leave the order of deletions open.
    std::set<std::string> deleted;
    std::string error;
  };
  // In the version case, "./b.txt" at 3 and "b.txt" at 2 reduce to one key, and the higher version
  // is kept. The new b.txt at 4 is above 3 and therefore due, while a.txt at 3 against 3 is not.
  // The key also holds the rule's type, so a file rule stored at 5 does not hold back a
  // configuration rule on the same path.
  const Case cases[] = {
      {"update-only rules wait in the update before a launch, and still protect their files",
       {file_rule("d/f.txt", "d/f.txt", true, {{}, kUpdate}), config_rule("c.cfg", {{}, kUpdate}),
        dir_rule("d", {}, true)},
       {},
       false,
       true,
       {"d/f.txt", "d/stray.txt"},
       {},
       {},
       {"d/stray.txt"}},
      {"update-only rules apply outside a launch",
       {file_rule("f.txt", "f.txt", true, {{}, kUpdate}), config_rule("c.cfg", {{}, kUpdate})},
       {},
       false,
       false,
       {},
       {"f.txt"},
       {"c.cfg"},
       {}},
      {"an equal version is not due, a higher one is",
       {file_rule("a.txt", "a.txt", true, {3}), file_rule("b.txt", "b.txt", true, {4})},
       {file_rule("a.txt", "a.txt", true, {3}), file_rule("./b.txt", "b.txt", true, {3}),
        file_rule("b.txt", "b.txt", true, {2})},
       false,
       false,
       {},
       {"b.txt"},
       {},
       {}},
      {"forced, every rule is due",
       {file_rule("a.txt", "a.txt", true, {3}), config_rule("c.cfg", {1})},
       {file_rule("a.txt", "a.txt", true, {9}), config_rule("c.cfg", {1})},
       true,
       false,
       {},
       {"a.txt"},
       {"c.cfg"},
       {}},
      {"a file rule and a config rule on one path have their own versions",
       {config_rule("a.cfg", {5}), file_rule("a.cfg", "a.cfg", true, {5})},
       {file_rule("a.cfg", "a.cfg", true, {5})},
       false,
       false,
       {},
       {},
       {"a.cfg"},
       {}},
      {"a leading \".\" part is a part of its own",
       {file_rule("./a.txt", "a.txt")},
       {},
       false,
       false,
       {},
       {},
       {},
       {},
       "include entry and object paths do not match: ./a.txt"},
      {"different files fail even when not due",
       {file_rule("a.txt", "b.txt", true, {1})},
       {file_rule("a.txt", "a.txt", true, {1})},
       false,
       false,
       {},
       {},
       {},
       {},
       "include entry and object paths do not match: a.txt"},
      {"paths with \".\" or empty parts are passed over, and their files are not protected",
       {file_rule("cfg//a.txt", "/cfg/a.txt/"), file_rule("saves/w1/.", "saves/w1/."),
        file_rule("./x.txt", "./x.txt"), file_rule("saves/", "saves/"), config_rule("c//c.cfg"),
        config_rule("./c.cfg"), dir_rule("saves/.", {"saves/w1"}, true),
        dir_rule("d", {"d/./p.txt", "d/ok.txt", "d//q.txt", "d/", "./d/r.txt"}, true)},
       {},
       false,
       false,
       {"saves/w1/level.dat", "d/p.txt", "d/q.txt", "d/r.txt"},
       {"d/ok.txt"},
       {},
       {"d/p.txt", "d/q.txt", "d/r.txt"}},
      {"a directory rule's empty parts are dropped: it places and cleans its directory",
       {dir_rule("d/", {"d/ok.txt"}, true), dir_rule("e//f", {"e/f/o.txt"}, true),
        dir_rule("/g", {}, true)},
       {},
       false,
       false,
       {"d/stray.txt", "e/f/stray.txt", "e/kept.txt", "g/stray.txt"},
       {"d/ok.txt", "e/f/o.txt"},
       {},
       {"d/stray.txt", "e/f/stray.txt", "g/stray.txt"}},
      {"a file rule needs its object",
       {file_rule("ok.txt", "ok.txt"), file_rule("a.txt", std::nullopt)},
       {},
       false,
       false,
       {},
       {},
       {},
       {},
       "missing object in include entry: a.txt"},
      {"overwrite false leaves a present file alone and protects it",
       {file_rule("d/k.txt", "d/k.txt", false), file_rule("d/n.txt", "d/n.txt", false),
        dir_rule("d", {}, true)},
       {},
       false,
       false,
       {"d/k.txt", "d/s.txt"},
       {"d/n.txt"},
       {},
       {"d/s.txt"}},
      {"delete_extra removes strays at any depth but no file a rule names",
       {file_rule("d/e.txt", "d/e.txt"), dir_rule("d", {"d/o.txt"}, true),
        file_rule("d/l.txt", "d/l.txt", true, {1}), config_rule("d/c.cfg")},
       {file_rule("d/l.txt", "d/l.txt", true, {1})},
       false,
       false,
       {"d/e.txt", "d/l.txt", "d/o.txt", "d/c.cfg", "d/stray.txt", "d/sub/deep.txt"},
       {"d/e.txt", "d/o.txt"},
       {"d/c.cfg"},
       {"d/stray.txt", "d/sub/deep.txt"}},
      {"skip_if_dir_exists skips a complete directory",
       {dir_rule("d", {"d/o.txt"}, true, true)},
       {},
       false,
       false,
       {"d/.download_complete", "d/stray.txt"},
       {},
       {},
       {}},
      {"skip_if_dir_exists needs the marker",
       {dir_rule("d", {"d/o.txt"}, false, true)},
       {},
       false,
       false,
       {"d/stray.txt"},
       {"d/o.txt"},
       {},
       {}},
      {"skip_if_dir_exists is ignored when forced, which also overwrites and cleans",
       {dir_rule("d", {"d/o.txt"}, false, true, false)},
       {},
       true,
       false,
       {"d/.download_complete", "d/o.txt"},
       {"d/o.txt"},
       {},
       {"d/.download_complete"}},
      {"a directory rule without overwrite leaves present objects alone",
       {dir_rule("d", {"d/o.txt", "d/p.txt"}, false, false, false)},
       {},
       false,
       false,
       {"d/o.txt"},
       {"d/p.txt"},
       {},
       {}},
      {"two rules with one target give one task",
       {dir_rule("d", {"d/a.txt"}, false), file_rule("d/a.txt", "d/a.txt")},
       {},
       false,
       false,
       {},
       {"d/a.txt"},
       {},
       {}},
      {"paths that leave the game directory are passed over",
       {file_rule("../x.txt", "../x.txt"), config_rule("d/../../c.cfg"),
        file_rule("a\\..\\..\\y.txt", "a\\..\\..\\y.txt"),
        dir_rule("d", {"d/../d/p.txt", "d/ok.txt", "../evil.txt"}, true)},
       {},
       false,
       false,
       {"d/p.txt"},
       {"d/ok.txt"},
       {},
       {"d/p.txt"}},
      {"a directory rule on the game directory itself does nothing",
       {dir_rule(".", {"o.txt"}, true), dir_rule("", {}, true), dir_rule("./.", {}, true)},
       {},
       false,
       false,
       {"stray.txt"},
       {},
       {},
       {}},
      {"a missing directory or a file in its place deletes nothing",
       {dir_rule("missing", {}, true), dir_rule("plain", {}, true)},
       {},
       false,
       false,
       {"plain"},
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& file : c.files) f.put(file);
    f.context.previous_content_rules = c.previous;
    f.context.force = c.force;
    f.context.launch = c.launch;
    auto plan = block_on(plan_content_rules(c.rules, f.context));
    // A failed plan has no value to look at, so the case ends after its message is compared.
    if (!c.error.empty()) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().display();
    std::vector<std::string> check;
    for (const auto& t : plan->check) {
      check.push_back(f.rel(t.path));
      // Holds for tasks from file rules and directory rules alike, which the planner builds
      // through different helpers.
      EXPECT_EQ(t.sha1, "0123456789012345678901234567890123456789");
      EXPECT_EQ(t.size, 3u);
    }
    EXPECT_EQ(check, c.check);
    std::vector<std::string> config;
    for (const auto& t : plan->config) {
      config.push_back(f.rel(t.path));
      EXPECT_EQ(t.config_type, ConfigType::Properties);
      EXPECT_EQ(t.options.size(), 1u);
    }
    EXPECT_EQ(config, c.config);
    std::set<std::string> deleted;
    for (const auto& p : plan->delete_) deleted.insert(f.rel(p));
    EXPECT_EQ(deleted, c.deleted);
  }
}

// The clean-up checks the kind of the target itself before walking it, so a link to a directory is
// turned away. The stray file is named by no rule and would be listed if the link were entered.
TEST(PlanContentRules, DirectoryReachedThroughALinkIsNotCleaned) {
  Fixture f;
  f.put("real/stray.txt");
  fs::create_directory_symlink(f.game / "real", f.game / "link");
  // The planner's task keeps references to its arguments. The temporary rule list lives until the
  // end of this full expression, and block_on has finished by then.
  auto plan = block_on(plan_content_rules({dir_rule("link", {}, true)}, f.context));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->delete_.empty());
}

// Enough objects for the status calls to be spread over threads: the tasks
// still come in object order, and only where nothing (of any kind, a link
// followed) is at the target.
TEST(PlanContentRules, KeptObjectsOfALargeDirectoryRuleInObjectOrder) {
  Fixture f;
  std::vector<std::string> objects;
  std::vector<std::string> expected;
  // Since 5 and 7 share no factor, each of the seven directories gets all five kinds of target.
  // Three kinds in five expect a task, 900 of the 1500: object 7, for example, is a dangling link
  // at d/s0/o7 and is expected.
  for (int i = 0; i < 1500; ++i) {
    std::string rel = "d/s" + std::to_string(i % 7) + "/o" + std::to_string(i);
    objects.push_back(rel);
    switch (i % 5) {
      case 0: f.put(rel); break;
      // A directory in the object's place counts as present, so no task is made.
      case 1: fs::create_directories(f.game / rel); break;
      case 2:
        fs::create_directories((f.game / rel).parent_path());
        // The link's target does not exist, so following it finds nothing and the object is still
        // planned.
        fs::create_symlink(f.game / "nowhere", f.game / rel);
        expected.push_back(rel);
        break;
      default: expected.push_back(rel);
    }
  }
  auto plan =
      block_on(plan_content_rules({dir_rule("d", objects, false, false, false)}, f.context));
  ASSERT_TRUE(plan) << plan.error().display();
  std::vector<std::string> check;
  for (const auto& t : plan->check) check.push_back(f.rel(t.path));
  // Results are stored by object index before they are collected, so the order must not depend on
  // which thread finishes first.
  EXPECT_EQ(check, expected);
  EXPECT_TRUE(plan->delete_.empty());
}

// The clean-up walks the whole tree below the rule's target: strays at
// every depth go, links (to files or directories) are neither deleted nor
// entered, and the files of the rule's objects stay.
TEST(PlanContentRules, CleanUpWalksTheTreeButNoLinks) {
  Fixture f;
  f.put("d/keep.txt");
  f.put("d/stray.txt");
  f.put("d/x/y/z/deep-stray.txt");
  f.put("d/x/y/kept-deep.txt");
  f.put("outside/o.txt");
  // The only way from "d" to outside/o.txt; that file would show up among the deletions if the
  // walk followed links.
  fs::create_directory_symlink(f.game / "outside", f.game / "d/x/to-outside");
  fs::create_symlink(f.game / "d/keep.txt", f.game / "d/link.txt");
  auto plan = block_on(
      plan_content_rules({dir_rule("d", {"d/keep.txt", "d/x/y/kept-deep.txt"}, true)}, f.context));
  ASSERT_TRUE(plan) << plan.error().display();
  std::vector<std::string> deleted;
  for (const auto& p : plan->delete_) deleted.push_back(f.rel(p));
  // Compared as a list, so this also fixes the walk order: the shallow stray comes before the deep
  // one.
  EXPECT_EQ(deleted, (std::vector<std::string>{"d/stray.txt", "d/x/y/z/deep-stray.txt"}));
}

// Carries a content plan out the way the install flow does: deletions,
// then downloads of what is missing or of another size, then edits.
void apply(Fixture& f, const ContentPlan& plan) {
  // Deleting first keeps this step from removing anything the later steps write.
  for (const auto& path : plan.delete_) fs::remove_all(path);
  for (const auto& task : plan.check) {
    std::error_code ec;
    // A missing file reports an error here and is written. A file of the right size is kept
    // whatever its bytes are, as the hash is not compared.
    if (fs::file_size(task.path, ec) != task.size.value_or(0) || ec) {
      fs::create_directories(task.path.parent_path());
      std::ofstream(task.path, std::ios::binary) << std::string(task.size.value_or(0), 'n');
    }
  }
  for (const auto& config : plan.config) {
    if (!fs::exists(config.path)) {
      fs::create_directories(config.path.parent_path());
      std::ofstream(config.path) << "k=true\n";
    } else {
      // Appending keeps what the file already holds and adds one line per run, which lets the
      // final text show how often the edit was made.
      std::ofstream(config.path, std::ios::app) << "k=true\n";
    }
  }
  (void)f;
}

// A file that cannot be opened reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PlanContentRules, LaterRulesFilesSurviveRepeatedSyncs) {
  Fixture f;
  // The clean-up comes before the rules that name files in its directory.
  const std::vector<ContentRule> rules{dir_rule("config", {"config/base.txt"}, true),
                                       file_rule("config/keep.txt", "config/keep.txt", false),
                                       config_rule("config/opts.properties")};
  // The rules have no version, so all three are due in both rounds. In round 1 the directory does
  // not exist yet and there is nothing to clean. In round 2 it holds all three files, and they
  // stay only because the rules name them.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    auto plan = block_on(plan_content_rules(rules, f.context));
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->delete_.empty());
    apply(f, *plan);
    EXPECT_TRUE(fs::exists(f.game / "config/keep.txt"));
    EXPECT_TRUE(fs::exists(f.game / "config/base.txt"));
    if (round == 1) {
      // The player edits the configuration between the syncs.
      std::ofstream(f.game / "config/opts.properties", std::ios::app) << "mine=1\n";
    }
  }
  // Round 1 writes the first line, the player adds the second and round 2 appends the third. Had
  // the clean-up removed the file in round 2, a single "k=true" would be left.
  EXPECT_EQ(read(f.game / "config/opts.properties"), "k=true\nmine=1\nk=true\n");
}

}  // namespace
}  // namespace korvel
