// Installing an instance's files on a small data directory, plans handed in:
// the stages in their order, the deletions, downloads, links, configuration
// edits and markers, with the job channel and the UI channel recorded.

#include "backend/install/install_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/backend/install_files_fixture.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"
#include "utils/json_value.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing::install_files;
using testing::zip_entry;

// Even an empty plan goes through the whole run, so the check entry is started, relabelled and
// finished with no file to look at. The four rows cover every combination of the two flags.
TEST(InstallFiles, EmptyPlanChecksNothingAndTellsNothing) {
  struct Case {
    bool launch, force;
    std::string mode;
  };
  // The launch flag is looked at before force, so the last row, with both set, is still logged as
  // "launch" and not as "force sync".
  for (const auto& c : {Case{false, false, "sync"}, Case{false, true, "force sync"},
                        Case{true, false, "launch"}, Case{true, true, "launch"}}) {
    SCOPED_TRACE(c.mode);
    // Built anew for each row, so that nothing one mode leaves on disk can change what the next
    // one does.
    Fixture f;
    f.request.launch = c.launch;
    f.request.force = c.force;
    testing::LogCapture logs;
    auto run = f.run();
    ASSERT_TRUE(run.outcome) << run.error();

    auto lines = logs.messages(kInstallLogTarget);
    // The counts line is logged for every plan, even with four zeros; the 'a' is the last
    // component of the request's instance path.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        c.mode + " for instance 'a': 0 check, 0 delete, 0 config, 0 optional-mod "
                                 "task(s)"),
              lines.end());
    EXPECT_FALSE(logs.contains("mod sync warning(s)"));
    EXPECT_TRUE(logs.contains(c.mode + " for instance 'a': checked 0 file(s), 0 need download"));
    EXPECT_TRUE(run.notices.empty());

    // Announced as preparing, then relabelled and finished.
    ASSERT_FALSE(run.snapshots.empty());
    // The first snapshot shows the task list just after the preparing entry was started. It must
    // be alone there: later stages start their entries only after this one is finished.
    const auto& first = *run.snapshots.front();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, TaskKind::CheckingInstallFiles);
    EXPECT_EQ(*first[0].label, "Preparing to install");
    EXPECT_FALSE(first[0].byte_progress);
    // Relabelling keeps the kind, so the entry that began as "Preparing to install" is found here
    // under its second label.
    const auto* checking = run.entry_of(TaskKind::CheckingInstallFiles);
    ASSERT_NE(checking, nullptr);
    EXPECT_EQ(*checking->label, "Checking install files");
    EXPECT_TRUE(checking->finished);
    EXPECT_EQ(run.entry_of(TaskKind::DownloadingInstallFiles), nullptr);
  }
}

TEST(InstallFiles, LabelsFollowTheUiLanguage) {
  Fixture f;
  set_ui_language(UiLanguage::Russian);
  SyncPlan plan;
  // These paths need not exist: a warning is only logged and sent as a notice, and the run does
  // not touch the file it names.
  plan.warnings = {{ModSyncWarningKind::Restored, "sodium", f.game / "mods/sodium.jar"},
                   {ModSyncWarningKind::Removed, "iris", f.game / "mods/iris.jar"}};
  auto run = f.run(plan);
  // Set back before the first assertion, because a failing ASSERT leaves the test at once and the
  // language is shared by the tests that follow.
  set_ui_language(UiLanguage::English);
  ASSERT_TRUE(run.outcome) << run.error();
  EXPECT_EQ(*run.snapshots.front()->front().label, "Подготовка к установке");
  EXPECT_EQ(*run.entry_of(TaskKind::CheckingInstallFiles)->label, "Проверка файлов установки");
  // This entry appears although no natives were added: a marker that can't be read counts as
  // stale, and a stale directory is extracted anew even for an empty jar list.
  EXPECT_EQ(*run.entry_of(TaskKind::ExtractingNatives)->label, "Распаковка нативных библиотек");
  EXPECT_EQ(run.notices,
            (std::vector<Notice>{
                {fmt::format("Восстановлен мод sodium ({})", (f.game / "mods/sodium.jar").string()),
                 NotificationSeverity::Warning},
                {fmt::format("Удалён мод iris ({})", (f.game / "mods/iris.jar").string()),
                 NotificationSeverity::Warning}}));
}

TEST(InstallFiles, WarningsAreAllToldInPlanOrderBeforeAnyDeletion) {
  // A regular file that not even the superuser can delete.
  const fs::path undeletable = "/proc/version";
  if (!fs::is_regular_file(undeletable)) GTEST_SKIP() << "no /proc";
  Fixture f;
  write_text(f.game / "mods/old.jar", "old");
  SyncPlan plan;
  plan.warnings = {{ModSyncWarningKind::Removed, "b", f.game / "mods/b.jar"},
                   {ModSyncWarningKind::Restored, "a", f.game / "mods/a.jar"},
                   {ModSyncWarningKind::Removed, "c", f.game / "mods/c.jar"}};
  // Pushed ahead of old.jar on purpose. The deletion loop returns at its first error, so old.jar
  // survives only if nothing behind the failure is tried.
  plan.delete_.push(undeletable);
  plan.delete_.push(f.game / "mods/old.jar");

  testing::LogCapture logs;
  auto run = f.run(plan);
  ASSERT_FALSE(run.outcome);
  EXPECT_FALSE(run.error().empty());
  auto path = [&](std::string_view name) { return (f.game / "mods" / name).string(); };
  EXPECT_EQ(
      run.notices,
      (std::vector<Notice>{
          {fmt::format("Removed mod b ({})", path("b.jar")), NotificationSeverity::Warning},
          {fmt::format("Restored mod a ({})", path("a.jar")), NotificationSeverity::Warning},
          {fmt::format("Removed mod c ({})", path("c.jar")), NotificationSeverity::Warning}}));
  auto lines = logs.messages(kInstallLogTarget);
  // Compared as a whole list, not searched, so the order counts and one extra line under this
  // target would fail the test. The totals come first (3 warnings, then 2 deletions), then one
  // line per warning in plan order.
  std::vector<std::string> expected = {
      "sync for instance 'a': 3 mod sync warning(s)",
      "sync for instance 'a': 0 check, 2 delete, 0 config, 0 optional-mod task(s)",
      "Removed mod b at " + path("b.jar"), "Restored mod a to " + path("a.jar"),
      "Removed mod c at " + path("c.jar")};
  EXPECT_EQ(lines, expected);
  // The failed deletion ended the run: the next path is still there and the
  // preparing entry was never relabelled.
  EXPECT_TRUE(fs::exists(f.game / "mods/old.jar"));
  EXPECT_EQ(*run.entry_of(TaskKind::CheckingInstallFiles)->label, "Preparing to install");
  // An error return never reaches finish(), which leaves the entry open.
  EXPECT_FALSE(run.entry_of(TaskKind::CheckingInstallFiles)->finished);
}

TEST(InstallFiles, DeletionsThenDownloadsOnlyWhatIsMissing) {
  struct Case {
    const char* name;
    bool second_has_size;
    bool second_present;                // already on disk with the right bytes
    std::optional<bool> byte_progress;  // none: no download entry
  };
  // Byte progress is decided from the files left to fetch, not from the plan. In the third row
  // two.bin has no size but is already on disk, so only one.bin with its 3000 bytes is downloaded
  // and progress counts bytes; in the second row two.bin stays in the list and its unknown size
  // turns that off.
  const Case cases[] = {
      {"every size known", true, false, true},
      {"one size unknown", false, false, false},
      {"a present file is not fetched again", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    write_text(f.game / "mods/stale.jar", "stale");
    // Holds a subdirectory, so deleting "shaderpacks" has to work on a whole tree.
    fs::create_directories(f.game / "shaderpacks/x");
    SyncPlan plan;
    plan.delete_.push(f.game / "mods/stale.jar");
    plan.delete_.push(f.game / "shaderpacks");
    // A path that is already gone counts as deleted; an error here would end the run before the
    // check.
    plan.delete_.push(f.game / "never-there");
    plan.check = {f.served("one.bin", std::string(3000, 'x'), true),
                  f.served("two.bin", "second file", c.second_has_size)};
    if (c.second_present) write_text(plan.check[1].path, "second file");

    auto run = f.run(plan);
    ASSERT_TRUE(run.outcome) << run.error();
    EXPECT_FALSE(fs::exists(f.game / "mods/stale.jar"));
    EXPECT_FALSE(fs::exists(f.game / "shaderpacks"));
    EXPECT_EQ(read_text(f.dir / "files/one.bin"), std::string(3000, 'x'));
    EXPECT_EQ(read_text(f.dir / "files/two.bin"), "second file");
    // The contents alone can't tell a kept file from one fetched again, so the requests are
    // counted.
    EXPECT_EQ(f.server.request_count("/two.bin"), c.second_present ? 0u : 1u);

    const auto* downloading = run.entry_of(TaskKind::DownloadingInstallFiles);
    ASSERT_NE(downloading, nullptr);
    // Relies on every row having a value and leaving at least one file to download.
    EXPECT_EQ(downloading->byte_progress, *c.byte_progress);
    EXPECT_EQ(*downloading->label, "Downloading install files");
    EXPECT_TRUE(downloading->finished);
    // The temporaries went to the data directory's ".tmp" and were moved out.
    EXPECT_TRUE(fs::is_directory(f.dir / ".tmp"));
    EXPECT_TRUE(names_in(f.dir / ".tmp").empty());
    EXPECT_EQ(names_in(f.dir / "files"), (std::set<std::string>{"one.bin", "two.bin"}));
  }

  // Everything in place: no download entry at all.
  Fixture f;
  SyncPlan plan;
  plan.check = {f.served("one.bin", "1", true)};
  write_text(plan.check[0].path, "1");
  auto run = f.run(plan);
  ASSERT_TRUE(run.outcome) << run.error();
  EXPECT_EQ(run.entry_of(TaskKind::DownloadingInstallFiles), nullptr);
  EXPECT_EQ(f.server.total_requests(), 0u);
}

TEST(InstallFiles, FailedDownloadLeavesItsEntryOpenAndStopsTheRun) {
  Fixture f;
  // Gives the last stage real jars to extract, so that its absence below comes from the failed
  // download.
  f.add_natives();
  SyncPlan plan;
  plan.check = {f.served("one.bin", "1", true)};
  f.server.set_response("/one.bin", {404, "gone"});
  auto run = f.run(plan);
  ASSERT_FALSE(run.outcome);
  const auto* downloading = run.entry_of(TaskKind::DownloadingInstallFiles);
  ASSERT_NE(downloading, nullptr);
  EXPECT_FALSE(downloading->finished);
  // The check is finished before the download entry is started, so it stays finished when the
  // fetch fails.
  EXPECT_TRUE(run.entry_of(TaskKind::CheckingInstallFiles)->finished);
  EXPECT_EQ(run.entry_of(TaskKind::ExtractingNatives), nullptr);
  EXPECT_FALSE(fs::exists(f.marker()));
}

TEST(InstallFiles, LinksThenConfigEditsInOrderUntilOneFails) {
  Fixture f;
  const fs::path store = f.dir / "instances/a/optional_mods";
  write_text(store / "zoom.jar", "zoom");
  write_text(f.game / "config/a.json", R"({"keep":true})");
  write_text(f.game / "config/b.json", "not json");
  SyncPlan plan;
  // The missing source comes first, so the link to zoom.jar also shows that the loop goes on after
  // it.
  plan.optional_links = {{store / "missing.jar", f.game / "mods/missing.jar"},
                         {store / "zoom.jar", f.game / "mods/zoom.jar"}};
  auto option = [](std::string key, JsonValue value) {
    return ConfigOption{{KeyPart(std::move(key))}, std::move(value)};
  };
  // The failing edit sits in the middle: a.json is edited before it, b.json can't be parsed, and
  // c.json would come after it.
  plan.config = {
      ConfigTask{f.game / "config/a.json", {option("x", JsonValue(uint64_t{1}))}, ConfigType::Json},
      ConfigTask{f.game / "config/b.json", {option("y", JsonValue(true))}, ConfigType::Json},
      ConfigTask{f.game / "config/c.json", {option("z", JsonValue(true))}, ConfigType::Json}};
  f.add_natives();

  testing::LogCapture logs;
  auto run = f.run(plan);
  ASSERT_FALSE(run.outcome);
  // The message must open with the config editor's own text, which shows that no context was put
  // in front of it.
  EXPECT_TRUE(run.error().starts_with("failed to parse/serialize config file")) << run.error();
  // The link is in place (a missing source links nothing, silently).
  EXPECT_EQ(read_text(f.game / "mods/zoom.jar"), "zoom");
  EXPECT_FALSE(fs::exists(f.game / "mods/missing.jar"));
  EXPECT_FALSE(logs.contains("missing.jar"));
  // The edit before the failing one stays; the failing file and the ones
  // after it are untouched; nothing later in the run happened.
  EXPECT_EQ(read_text(f.game / "config/a.json"), "{\n  \"keep\": true,\n  \"x\": 1\n}");
  EXPECT_EQ(read_text(f.game / "config/b.json"), "not json");
  EXPECT_FALSE(fs::exists(f.game / "config/c.json"));
  // The exact listing also rules out a temporary file left beside the config files.
  EXPECT_EQ(names_in(f.game / "config"), (std::set<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(run.entry_of(TaskKind::ExtractingNatives), nullptr);
  EXPECT_FALSE(fs::exists(f.natives()));
}

TEST(InstallFiles, DownloadCompleteMarkersOnlyInExistingDirectoriesOfTheGameDir) {
  Fixture f;
  fs::create_directories(f.game / "resourcepacks");
  fs::create_directories(f.game / "config/sub");
  fs::create_directories(f.game / "texturepacks");
  // Made in advance because a missing directory never gets a marker; without it, the "../outside"
  // rule would prove nothing.
  fs::create_directories(f.dir / "instances/a/outside");
  write_text(f.game / "options.txt", "x");
  auto directory = [](std::string path) {
    return ContentRule{std::move(path), ApplyOn::Always, std::nullopt, DirectoryRule{}};
  };
  // The last rule names an existing directory but is a file rule, so its kind alone keeps the
  // marker out of "config".
  f.metadata.content_rules = {
      directory("resourcepacks"),
      directory("config/./sub"),   // a "." piece
      directory("shaders"),        // missing
      directory("options.txt"),    // a file
      directory("../outside"),     // leaves the game directory
      directory("config\\sub"),    // a backslash
      directory("texturepacks/"),  // a trailing "/": the same directory
      ContentRule{"config", ApplyOn::Always, std::nullopt, FileRule{}},
  };
  auto run = f.run();
  ASSERT_TRUE(run.outcome) << run.error();
  EXPECT_TRUE(fs::is_regular_file(f.game / "resourcepacks/.download_complete"));
  EXPECT_EQ(fs::file_size(f.game / "resourcepacks/.download_complete"), 0u);
  // Two rules aim at this existing directory, one with a "." piece and one with a backslash, and
  // neither spelling may reach it.
  EXPECT_FALSE(fs::exists(f.game / "config/sub/.download_complete"));
  EXPECT_FALSE(fs::exists(f.game / "config/.download_complete"));
  // The empty part after the trailing "/" is dropped before the path is joined, so this rule is
  // accepted.
  EXPECT_EQ(names_in(f.game / "texturepacks"), (std::set<std::string>{".download_complete"}));
  EXPECT_FALSE(fs::exists(f.game / "shaders"));
  EXPECT_EQ(read_text(f.game / "options.txt"), "x");
  EXPECT_TRUE(names_in(f.dir / "instances/a/outside").empty());
  // Writing markers creates no directories, so "shaders" must not turn up here.
  EXPECT_EQ(names_in(f.game),
            (std::set<std::string>{"config", "options.txt", "resourcepacks", "texturepacks"}));

  // A marker already there is replaced.
  write_text(f.game / "resourcepacks/.download_complete", "old");
  ASSERT_TRUE(f.run().outcome);
  // A size of 0 shows that the old three bytes were overwritten, not kept because the file was
  // there.
  EXPECT_EQ(fs::file_size(f.game / "resourcepacks/.download_complete"), 0u);
}

}  // namespace
}  // namespace korvel
