/*
 * Exercises the mod stage from its single steps to the whole run. Entry filtering and
 * classification work on made-up paths, while the scan, the object check and the full stage use a
 * temporary directory with small real zip files. For classification, candidates, settings, context
 * and scan go through make_mod_sync_planner into classify_sync_entries, and the plan is flattened
 * into simple lists before it is compared. Settings and context must live until the plan is made,
 * because the planner points into them.
 */
#include "instance/mod_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Dereferences the parse result unchecked, so the text must be a valid absolute URL.
Url url(std::string_view text) { return *Url::parse(text); }

// Size and URL are fixed and the hash defaults to "aa", so two calls with the same id and path
// give the same object. A changed mod is made by passing another hash.
ModEntry entry(std::string id, std::string path, std::string sha1 = "aa",
               std::vector<std::string> os = {}) {
  return ModEntry{std::move(id),
                  Object{std::move(path), std::move(sha1), 10, url("https://mods.example/x.jar")},
                  std::move(os)};
}

// One instance that holds every kind of mod the rules tell apart.
struct Scenario {
  // The mods and store paths must equal what the stage derives from the root and instance path set
  // below, as the expected plans are built from them.
  fs::path root = "/data";
  fs::path mods = "/data/instances/a/minecraft/mods";
  fs::path store = "/data/instances/a/optional_mods";
  // Each id stands for one situation: new was not listed before, same is unchanged and present,
  // upd changes its hash from u1 to u2, req and gone were listed but have no local jar, opton and
  // optoff belong to a set switched on and off, blk is blocked, and dup has two local jars.
  std::vector<ModEntry> candidates{
      entry("new", "mods/new.jar"),       entry("same", "mods/same.jar"),
      entry("upd", "mods/upd.jar", "u2"), entry("req", "mods/req.jar"),
      entry("gone", "mods/gone.jar"),     entry("opton", "mods/opton.jar"),
      entry("optoff", "mods/optoff.jar"), entry("blk", "mods/blk.jar"),
      entry("dup", "mods/dup.jar"),
  };
  ModSyncSettings settings;
  SyncContext context;

  Scenario() {
    settings.required = {"req"};
    settings.blocked = {"blk"};
    // Each set's default is the opposite of the state given in the context: "on" defaults to false
    // but is switched on, "off" the reverse. Using the default in place of the state would swap
    // the two results.
    settings.optional_sets = {OptionalModSet{"on", {}, false, {"opton"}},
                              OptionalModSet{"off", {}, true, {"optoff"}}};
    context.root = root;
    context.instance_path = "instances/a";
    context.optional_set_states = {{"on", true}, {"off", false}};
    context.platform = GamePlatform::windows_x86_64();
    // Three candidates, new, opton and blk, are left out here and so count as newly listed. The id
    // dropped is the reverse case: listed before, but no longer a candidate.
    context.previous_mod_entries = {
        entry("same", "mods/same.jar"),      entry("upd", "mods/upd.jar", "u1"),
        entry("req", "mods/req.jar"),        entry("gone", "mods/gone.jar"),
        entry("optoff", "mods/optoff.jar"),  entry("dup", "mods/dup.jar"),
        entry("dropped", "mods/dropped.jar")};
  }

  // The local jar of upd has another file name than its entry, so an update must delete
  // upd-old.jar as well as fetch upd.jar. The id user appears in neither the candidates nor the
  // previous entries, like a jar the player added.
  LocalModScan scan() const {
    LocalModScan s;
    s.non_jar_entries = {mods / "readme.txt", mods / "config"};
    s.local_mods = {{"same", {mods / "same.jar"}},
                    {"upd", {mods / "upd-old.jar"}},
                    {"optoff", {mods / "optoff.jar"}},
                    {"blk", {mods / "blk.jar"}},
                    {"dup", {mods / "dup.jar", mods / "dup-copy.jar"}},
                    {"dropped", {mods / "dropped.jar"}},
                    {"user", {mods / "user.jar"}}};
    return s;
  }
};

using Check = std::pair<fs::path, std::optional<std::string>>;
using Warning = std::tuple<ModSyncWarningKind, std::string, fs::path>;

// Deletions and warnings are compared without regard to order, since the scan hands over its jars
// in an unordered map. Warnings use a multiset so that one reported twice still shows up.
struct Lists {
  std::vector<Check> check;  // in order
  std::set<fs::path> deleted;
  std::vector<OptionalModLink> links;  // in order
  std::multiset<Warning> warnings;
};

// Keeps only the path and hash of a check task; its size and URL are not compared by the tests
// that use this.
Lists lists_of(const SyncPlan& plan) {
  Lists l;
  for (const auto& t : plan.check) l.check.emplace_back(t.path, t.sha1);
  for (const auto& p : plan.delete_) l.deleted.insert(p);
  l.links = plan.optional_links;
  for (const auto& w : plan.warnings) l.warnings.emplace(w.kind, w.mod_id, w.path);
  return l;
}

TEST(ClassifySyncEntries, ModesFlagsAndEveryKindOfMod) {
  Scenario s;
  const auto& m = s.mods;
  constexpr auto kRestored = ModSyncWarningKind::Restored;
  constexpr auto kRemoved = ModSyncWarningKind::Removed;
  std::optional<std::string> aa = "aa";
  const Lists nothing{};
  // Delta checks what changed (new, upd and opton) plus req, which is required and missing. The
  // jar of gone is missing too, but its entry is unchanged and not required, so it stays away.
  // Both dup jars and user.jar are kept. Only blk.jar is reported as removed, because the ids of
  // the other deleted jars were listed before.
  const Lists delta{{{m / "new.jar", aa},
                     {m / "upd.jar", "u2"},
                     {m / "req.jar", aa},
                     {s.store / "opton.jar", aa}},
                    {m / "upd-old.jar", m / "optoff.jar", m / "blk.jar", m / "dropped.jar"},
                    {{s.store / "opton.jar", m / "opton.jar"}},
                    {{kRestored, "req", m / "req.jar"}, {kRemoved, "blk", m / "blk.jar"}}};
  // Builds the result for mirror rules. All candidates except blk are checked, even optoff, which
  // is fetched into the store but gets no link while its set is off. Without sha1 the checks carry
  // no hash. Of the two dup jars only the one at the entry's own path stays.
  auto mirror = [&](bool sha1, bool forced) {
    auto h = [&](std::optional<std::string> v) { return sha1 ? v : std::nullopt; };
    Lists l{{{m / "new.jar", h(aa)},
             {m / "same.jar", h(aa)},
             {m / "upd.jar", h("u2")},
             {m / "req.jar", h(aa)},
             {m / "gone.jar", h(aa)},
             {s.store / "opton.jar", h(aa)},
             {s.store / "optoff.jar", h(aa)},
             {m / "dup.jar", h(aa)}},
            {m / "upd-old.jar", m / "optoff.jar", m / "blk.jar", m / "dup-copy.jar",
             m / "dropped.jar", m / "user.jar"},
            {{s.store / "opton.jar", m / "opton.jar"}},
            {}};
    if (forced) {
      // A forced sync also clears the entries that are not mod jars, and it reports no warnings.
      l.deleted.insert({m / "readme.txt", m / "config"});
    } else {
      // A warning marks a difference the metadata does not explain: req and gone were listed
      // before yet lost their jars, while blk and user have jars without having been listed. The
      // change to new, upd, optoff or dropped follows from the metadata or a set's state, so none
      // is reported.
      l.warnings = {{kRestored, "req", m / "req.jar"},
                    {kRestored, "gone", m / "gone.jar"},
                    {kRemoved, "blk", m / "blk.jar"},
                    {kRemoved, "user", m / "user.jar"}};
    }
    return l;
  };

  struct Case {
    ModSyncMode mode;
    bool force;
    bool launch;
    Lists expected;
  };
  // The launch flag matters in one case only: an unforced delta then gives an empty plan. Force
  // turns delta into a mirror with hashes, while MirrorFast stays without hashes even when forced.
  const Case cases[] = {
      {ModSyncMode::Delta, false, false, delta},
      {ModSyncMode::Delta, false, true, nothing},
      {ModSyncMode::Delta, true, false, mirror(true, true)},
      {ModSyncMode::Delta, true, true, mirror(true, true)},
      {ModSyncMode::Mirror, false, false, mirror(true, false)},
      {ModSyncMode::Mirror, false, true, mirror(true, false)},
      {ModSyncMode::Mirror, true, false, mirror(true, true)},
      {ModSyncMode::Mirror, true, true, mirror(true, true)},
      {ModSyncMode::MirrorFast, false, false, mirror(false, false)},
      {ModSyncMode::MirrorFast, false, true, mirror(false, false)},
      {ModSyncMode::MirrorFast, true, false, mirror(false, true)},
      {ModSyncMode::MirrorFast, true, true, mirror(false, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << mod_sync_mode_tag(c.mode) << " force "
                                      << c.force << " launch " << c.launch);
    s.settings.mode = c.mode;
    s.context.force = c.force;
    s.context.launch = c.launch;
    auto plan =
        classify_sync_entries(make_mod_sync_planner(s.candidates, s.settings, s.context, s.scan()));
    ASSERT_TRUE(plan) << plan.error().display();
    auto got = lists_of(*plan);
    EXPECT_EQ(got.check, c.expected.check);
    EXPECT_EQ(got.deleted, c.expected.deleted);
    // The set in Lists drops repeats, so the plan's own count is compared as well.
    EXPECT_EQ(plan->delete_.size(), c.expected.deleted.size()) << "a path listed twice";
    EXPECT_EQ(got.links, c.expected.links);
    EXPECT_EQ(got.warnings, c.expected.warnings);
    EXPECT_TRUE(plan->config.empty());
  }
}

TEST(ClassifySyncEntries, PrecedenceAndEdgeRules) {
  Scenario s;
  const auto& m = s.mods;
  // An id that is blocked, optional and required at once is blocked; an
  // optional id that is required follows the optional rules; a set that
  // names an id after another set does not decide it.
  s.settings.blocked = {"x"};
  s.settings.required = {"x", "o"};
  s.settings.optional_sets = {OptionalModSet{"first", {}, false, {"o", "x"}},
                              OptionalModSet{"second", {}, true, {"o"}}};
  // With no stored states the sets fall back to their defaults: first is off and second is on. If
  // second decided "o", the mod would stay enabled.
  s.context.optional_set_states = {};
  s.context.previous_mod_entries = {entry("o", "mods/o.jar"),
                                    entry("old", "mods/old.jar", "aa", {"linux"})};
  std::vector<ModEntry> candidates{entry("x", "mods/x.jar"), entry("o", "mods/o.jar")};
  LocalModScan scan;
  scan.local_mods = {{"x", {m / "x.jar"}}, {"o", {m / "o.jar"}}, {"old", {m / "old.jar"}}};

  s.settings.mode = ModSyncMode::Delta;
  auto plan = classify_sync_entries(make_mod_sync_planner(candidates, s.settings, s.context, scan));
  ASSERT_TRUE(plan);
  auto got = lists_of(*plan);
  // "o" is unchanged since the previous metadata and disabled by its first
  // set: no store check, local copy removed silently (previously listed).
  // "old" was for another system, so it is not a previous mod: kept.
  EXPECT_TRUE(got.check.empty());
  EXPECT_EQ(got.deleted, (std::set<fs::path>{m / "x.jar", m / "o.jar"}));
  // The id x was not in the previous metadata, so its removal is reported, unlike that of o.
  EXPECT_EQ(got.warnings,
            (std::multiset<Warning>{{ModSyncWarningKind::Removed, "x", m / "x.jar"}}));
  EXPECT_TRUE(got.links.empty());

  // Mirror rules with no candidates delete every local jar; delta rules only
  // those of previously listed, blocked or optional-only ids.
  scan.local_mods["user"] = {m / "user.jar"};
  // Mirror deletes the jars of x, o, old and user, which makes four. Delta takes x because it is
  // blocked and o because it was listed before; old and user are neither.
  for (auto mode : {ModSyncMode::Mirror, ModSyncMode::Delta}) {
    s.settings.mode = mode;
    auto none = classify_sync_entries(make_mod_sync_planner({}, s.settings, s.context, scan));
    ASSERT_TRUE(none);
    auto deleted = lists_of(*none).deleted;
    if (mode == ModSyncMode::Mirror) {
      EXPECT_EQ(deleted.size(), 4u);
    } else {
      EXPECT_EQ(deleted, (std::set<fs::path>{m / "x.jar", m / "o.jar"}));
    }
  }
}

TEST(ClassifySyncEntries, OptionalEntryWithoutJarFileNameFailsTheCall) {
  struct Case {
    const char* path;
    std::optional<const char*> store_name;
  };
  // The store name is the last real part of the path: trailing separators and "." parts are
  // ignored, so mods/a.jar/. gives a.jar and mods// gives mods. A path that is empty, holds only
  // dots or ends in ".." has no name, and the call must fail.
  const Case cases[] = {
      {"", std::nullopt},         {".", std::nullopt},       {"./.", std::nullopt},
      {"mods//", "mods"},         {"mods/..", std::nullopt}, {"mods/a.jar/.", "a.jar"},
      {"mods//b.jar//", "b.jar"}, {"c.jar", "c.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Scenario s;
    s.settings.mode = ModSyncMode::Mirror;
    // The entries go straight to the planner, bypassing next_matching_mod_entry, which would
    // refuse a path such as mods//. The ordinary entry in front shows that one bad optional entry
    // fails the whole call and not just its own task.
    auto planner = make_mod_sync_planner({entry("new", "mods/new.jar"), entry("opton", c.path)},
                                         s.settings, s.context, {});
    auto plan = classify_sync_entries(std::move(planner));
    if (!c.store_name) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().display(), "optional mod entry has no jar filename: opton");
    } else {
      ASSERT_TRUE(plan);
      // Checks follow the order of the candidates, so index 0 is new and index 1 is the optional
      // mod.
      ASSERT_EQ(plan->check.size(), 2u);
      EXPECT_EQ(plan->check[1].path, s.store / *c.store_name);
    }
  }
}

TEST(NextMatchingModEntry, PlatformAndPathsInsideTheGameDir) {
  struct Case {
    std::vector<std::string> os;
    std::string path;
    bool taken;
  };
  // One exact match in the os list is enough, and case counts. A backslash separates parts, so
  // mods/..\..\a.jar is seen to leave the game directory. Parts such as ".. ." and "... " are
  // refused like "..", while names that merely contain dots pass. The string with a zero byte is
  // given its length, 11, because it would otherwise end at mods/a and test a different path.
  const Case cases[] = {
      {{}, "mods/a.jar", true},
      {{"linux", "windows"}, "mods/a.jar", true},
      {{"linux"}, "mods/a.jar", false},
      {{"Windows"}, "mods/a.jar", false},
      {{}, "../a.jar", false},
      {{}, "mods/..\\..\\a.jar", false},
      {{}, "mods\\..", false},
      {{}, "mods/.. ./a.jar", false},
      {{}, "mods/... /a.jar", false},
      {{}, "mods/..a.jar", true},
      {{}, "mods/a..jar", true},
      {{}, "mods/. ./a.jar", true},
      {{}, "", false},
      {{}, "./.", false},
      {{}, std::string("mods/a\0.jar", 11), false},
      // "." and empty parts: the path may name a directory ("mods/." is the
      // mods directory), so it is not used.
      {{}, "mods/.", false},
      {{}, "./mods/a.jar", false},
      {{}, "mods/./a.jar", false},
      {{}, "mods//a.jar", false},
      {{}, "mods/a.jar/", false},
      {{}, "/mods/a.jar", false},
      {{}, "mods\\.\\a.jar", false},
      {{}, "mods/.a.jar", true},
  };
  std::vector<ModEntry> entries;
  for (const auto& c : cases) entries.push_back(entry("m", c.path, "aa", c.os));
  size_t position = 0;
  std::vector<std::string> taken;
  // The position carries the walk from call to call: each call resumes after the last entry taken
  // and steps over refused ones. The final call returns nothing and leaves it at the end of the
  // list.
  while (auto e = next_matching_mod_entry(entries, position, GamePlatform::windows_x86_64())) {
    taken.push_back(e->object.path);
  }
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    if (c.taken) expected.push_back(c.path);
  }
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(position, entries.size());
  // The host's platform is the value the program passes: a Linux host
  // takes a Linux-only entry.
  position = 0;
  std::vector<ModEntry> linux_only{entry("l", "mods/l.jar", "aa", {"linux"})};
  EXPECT_TRUE(next_matching_mod_entry(linux_only, position, GamePlatform::linux_x86_64()));
}

TEST(ObjectDownloadTask, OverwriteAndWhatIsAtTheTarget) {
  testing::TempDir dir;
  fs::create_directories(dir / "a_dir");
  std::ofstream(dir / "a_file") << "x";
  Object object{"p", "0123", 5, url("https://e.example/o")};
  struct Case {
    const char* name;
    bool overwrite;
    bool task;
  };
  // Without overwrite a directory at the target blocks the task just as a file does; with
  // overwrite the task is made in all three situations.
  const Case cases[] = {{"nothing", false, true}, {"a_file", false, false}, {"a_dir", false, false},
                        {"nothing", true, true},  {"a_file", true, true},   {"a_dir", true, true}};
  for (const auto& c : cases) {
    std::vector<FileCheckTask> tasks;
    object_download_task(tasks, object, dir / c.name, c.overwrite);
    ASSERT_EQ(tasks.size(), c.task ? 1u : 0u) << c.name << " " << c.overwrite;
    if (c.task) {
      // The task's path is the target and not the object's own path "p"; size, URL and hash come
      // from the object.
      EXPECT_EQ(tasks[0], (FileCheckTask{5, object.url, dir / c.name, "0123"}));
    }
  }
}

// A jar whose metadata names the id.
void write_mod_jar(const fs::path& path, std::string_view id) {
  // Doubled braces are the format string's way to write a single one. The id is inserted without
  // JSON escaping, so it must not hold quotes or backslashes.
  testing::write_zip(
      path,
      {testing::zip_entry("fabric.mod.json",
                          fmt::format(R"({{"schemaVersion":1,"id":"{}","version":"1"}})", id))});
}

TEST(ScanLocalMods, SortsEntriesReadsIdsAndLogs) {
  testing::TempDir dir;
  auto mods = dir / "mods";
  // The names cover the rules for what counts as a jar. A directory, an upper-case extension, a
  // bare .jar (which has no extension in std::filesystem terms) and a symlink are all listed as
  // non-jars, though the last three lead to readable mod metadata.
  fs::create_directories(mods / "sub.jar");
  write_mod_jar(mods / "one.jar", "one");
  write_mod_jar(mods / "one-copy.jar", "one");
  write_mod_jar(mods / "two.jar", "two");
  write_mod_jar(mods / "caps.JAR", "caps");
  write_mod_jar(mods / ".jar", "dot");
  std::ofstream(mods / "broken.jar") << "not a zip";
  testing::write_zip(mods / "1.20.1-pack.jar", {testing::zip_entry("a.txt", "x")});
  std::ofstream(mods / "notes.txt") << "x";
  fs::create_symlink(mods / "two.jar", mods / "link.jar");

  testing::LogCapture logs;
  auto scan = block_on(scan_local_mods(mods));
  ASSERT_TRUE(scan);
  std::set<fs::path> non_jar(scan->non_jar_entries.begin(), scan->non_jar_entries.end());
  EXPECT_EQ(non_jar, (std::set<fs::path>{mods / "sub.jar", mods / "caps.JAR", mods / ".jar",
                                         mods / "notes.txt", mods / "link.jar"}));
  // Had caps.JAR or .jar been opened, the ids caps and dot would raise this count. The broken jar
  // and the one without metadata are in neither list.
  ASSERT_EQ(scan->local_mods.size(), 2u);
  // Paths are stored in the order their reads finish, which can differ from run to run, so they
  // are sorted before the comparison.
  auto ones = scan->local_mods.at("one");
  std::sort(ones.begin(), ones.end());
  EXPECT_EQ(ones, (std::vector<fs::path>{mods / "one-copy.jar", mods / "one.jar"}));
  EXPECT_EQ(scan->local_mods.at("two"), std::vector<fs::path>{mods / "two.jar"});

  auto lines = logs.messages("instance::mod_sync");
  // Matches by prefix because the zip reader's own reason follows the fixed text of the first
  // message.
  auto has_prefix = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(has_prefix("Failed to read mod id from " + (mods / "broken.jar").string() +
                       ": failed to read mod jar as zip archive: "),
            1);
  EXPECT_EQ(
      has_prefix("Skipping " + (mods / "1.20.1-pack.jar").string() + ", failed to extract mod id"),
      1);
}

TEST(ScanLocalMods, MissingDirIsEmptyOtherListingErrorsFail) {
  testing::TempDir dir;
  auto missing = block_on(scan_local_mods(dir / "nope"));
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->non_jar_entries.empty());
  EXPECT_TRUE(missing->local_mods.empty());

  // A plain file where the directory should be makes the listing fail for a reason other than
  // absence. That must reach the caller instead of passing for an empty directory.
  std::ofstream(dir / "file") << "x";
  auto failed = block_on(scan_local_mods(dir / "file"));
  ASSERT_FALSE(failed);
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(failed.error().display().rfind("failed to enumerate mod files: ", 0), 0u);
}

TEST(PlanModSync, DuplicateLineNamesBothPathsAndBrokenJarsStayInEveryMode) {
  testing::TempDir dir;
  SyncContext context;
  context.root = dir.path();
  context.instance_path = "instances/a";
  auto mods = sync_mods_dir(context);
  fs::create_directories(mods);
  write_mod_jar(mods / "a.jar", "dup");
  write_mod_jar(mods / "b.jar", "dup");
  std::ofstream(mods / "broken.jar") << "not a zip";
  // Planning does not touch the disk, so all six rounds see the same three files.
  for (auto mode : {ModSyncMode::Delta, ModSyncMode::Mirror, ModSyncMode::MirrorFast}) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(::testing::Message() << mod_sync_mode_tag(mode) << " " << force);
      ModSyncSettings settings;
      settings.mode = mode;
      context.force = force;
      testing::LogCapture logs;
      auto plan = block_on(plan_mod_sync({}, settings, context));
      ASSERT_TRUE(plan);
      // With no entries listed, mirror and forced rounds delete each jar whose id is known. The
      // broken jar has no id, so the scan leaves it out and no mode may delete it.
      EXPECT_FALSE(plan->delete_.contains(mods / "broken.jar"));
      auto lines = logs.messages("instance::mod_sync");
      auto a = (mods / "a.jar").string();
      auto b = (mods / "b.jar").string();
      // Either path may come first, depending on which read finishes first. The sum must be 1, so
      // the line is logged exactly once in one of the two orders.
      EXPECT_TRUE(std::count(lines.begin(), lines.end(),
                             "Duplicate mod id locally: dup at paths: " + a + ", " + b) +
                      std::count(lines.begin(), lines.end(),
                                 "Duplicate mod id locally: dup at paths: " + b + ", " + a) ==
                  1);
    }
  }
}

}  // namespace
}  // namespace korvel
