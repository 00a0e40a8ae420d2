// Installing an instance's files on a small data directory: plans handed in
// (and one made by the planner over a loopback server), with the job channel
// and the UI channel recorded.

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

#include "testing/http_server.hpp"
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
using testing::zip_entry;

Url url(std::string_view text) { return *Url::parse(text); }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The names of the entries of a directory, sorted.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

struct Notice {
  std::string text;
  NotificationSeverity severity;
  bool operator==(const Notice&) const = default;
};

// What one run left: its outcome, every snapshot the job channel carried and
// every notice the UI channel carried.
struct Run {
  Result<void, GeneralError> outcome;
  std::vector<TaskSnapshot> snapshots;
  std::vector<Notice> notices;

  std::vector<TaskEntry> entries() const {
    return snapshots.empty() ? std::vector<TaskEntry>{} : *snapshots.back();
  }
  const TaskEntry* entry_of(TaskKind kind) const {
    const auto& last = *snapshots.back();
    auto it = std::find_if(last.begin(), last.end(), [&](const auto& e) { return e.kind == kind; });
    return it == last.end() ? nullptr : &*it;
  }
  std::string error() const { return outcome ? "" : fmt::format("{:#}", outcome.error()); }
};

// A native library with a jar for windows and one for linux, as the
// vendor's documents list them.
Library native_library(std::string artifact, const std::string& base_url) {
  Library lib;
  lib.name = "org.lwjgl:" + artifact + ":3.3.1";
  LibraryDownloads downloads;
  downloads.artifact = Download{"", url(base_url + "/" + artifact + ".jar"), 10};
  downloads.classifiers.emplace();
  for (std::string os : {"windows", "linux"}) {
    downloads.classifiers->emplace(
        "natives-" + os,
        Download{"", url(fmt::format("{}/{}-3.3.1-natives-{}.jar", base_url, artifact, os)), 10});
  }
  lib.downloads = downloads;
  lib.natives = StringMap{{"windows", "natives-windows"}, {"linux", "natives-linux"}};
  return lib;
}

struct Fixture {
  testing::TempDir dir;
  testing::HttpTestServer server;
  InstanceMetadata metadata;
  InstallFilesRequest request;
  fs::path game;

  explicit Fixture(GamePlatform platform = GamePlatform::windows_x86_64()) {
    request.root = dir.path();
    request.instance_path = "instances/a";
    request.platform = std::move(platform);
    game = dir / "instances/a/minecraft";
    fs::create_directories(game);
    VersionMetadata version;
    version.id = "1.20";
    metadata.versions = {version};
    metadata.overrides_applied = true;
  }

  fs::path natives() const { return dir / "natives/1.20"; }
  fs::path marker() const { return natives() / ".extracted"; }

  // The native jar of a library for the fixture's platform.
  fs::path native_jar(std::string_view artifact) const {
    const auto& os = request.platform.os_name;
    return dir / fmt::format("libraries/org/lwjgl/{0}/3.3.1/natives-{1}/{0}-3.3.1-natives-{1}.jar",
                             artifact, os);
  }

  // Two native libraries, each jar holding one library file and a META-INF.
  void add_natives() {
    for (std::string artifact : {"lwjgl", "glfw"}) {
      metadata.versions[0].libraries.push_back(native_library(artifact, server.base_url()));
      fs::create_directories(native_jar(artifact).parent_path());
      testing::write_zip(native_jar(artifact),
                         {zip_entry(artifact + "." + request.platform.os_name, artifact),
                          zip_entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")});
    }
  }

  Run run(SyncPlan plan = {}) {
    auto [jobs_tx, jobs_rx] = make_channel<JobEvent>();
    auto [ui_tx, ui_rx] = make_channel<BackendEvent>();
    TaskReporter tasks("a", jobs_tx);
    Run out{
        block_on(install_planned_files(std::move(plan), metadata, request, tasks, ui_tx)), {}, {}};
    collect(out, jobs_rx, ui_rx);
    return out;
  }

  Run run_planned(const HttpClient& client) {
    auto [jobs_tx, jobs_rx] = make_channel<JobEvent>();
    auto [ui_tx, ui_rx] = make_channel<BackendEvent>();
    TaskReporter tasks("a", jobs_tx);
    Run out{block_on(install_instance_files(client, metadata, request, tasks, ui_tx)), {}, {}};
    collect(out, jobs_rx, ui_rx);
    return out;
  }

  static void collect(Run& out, JobReceiver& jobs, Receiver<BackendEvent>& ui) {
    for (auto p = jobs.try_receive(); p.value; p = jobs.try_receive()) {
      auto* tasks = std::get_if<job_event::InstanceTasks>(&*p.value);
      ASSERT_NE(tasks, nullptr) << "the run sent a job event of its own";
      EXPECT_EQ(tasks->key, "a");
      out.snapshots.push_back(tasks->tasks);
    }
    for (auto p = ui.try_receive(); p.value; p = ui.try_receive()) {
      auto* notice = std::get_if<backend_event::Notice>(&*p.value);
      ASSERT_NE(notice, nullptr);
      out.notices.push_back({*notice->message, notice->severity});
    }
  }

  FileCheckTask served(std::string name, std::string body, bool with_size) {
    server.serve_file("/" + name, body);
    std::optional<uint64_t> size;
    if (with_size) size = body.size();
    return FileCheckTask{size, server.url_of("/" + name), dir / "files" / name, sha1_hex_of(body)};
  }
};

TEST(InstallFiles, EmptyPlanChecksNothingAndTellsNothing) {
  struct Case {
    bool launch, force;
    std::string mode;
  };
  for (const auto& c : {Case{false, false, "sync"}, Case{false, true, "force sync"},
                        Case{true, false, "launch"}, Case{true, true, "launch"}}) {
    SCOPED_TRACE(c.mode);
    Fixture f;
    f.request.launch = c.launch;
    f.request.force = c.force;
    testing::LogCapture logs;
    auto run = f.run();
    ASSERT_TRUE(run.outcome) << run.error();

    auto lines = logs.messages(kInstallLogTarget);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        c.mode + " for instance 'a': 0 check, 0 delete, 0 config, 0 optional-mod "
                                 "task(s)"),
              lines.end());
    EXPECT_FALSE(logs.contains("mod sync warning(s)"));
    EXPECT_TRUE(logs.contains(c.mode + " for instance 'a': checked 0 file(s), 0 need download"));
    EXPECT_TRUE(run.notices.empty());

    // Announced as preparing, then relabelled and finished.
    ASSERT_FALSE(run.snapshots.empty());
    const auto& first = *run.snapshots.front();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, TaskKind::CheckingInstallFiles);
    EXPECT_EQ(*first[0].label, "Preparing to install");
    EXPECT_FALSE(first[0].byte_progress);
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
  plan.warnings = {{ModSyncWarningKind::Restored, "sodium", f.game / "mods/sodium.jar"},
                   {ModSyncWarningKind::Removed, "iris", f.game / "mods/iris.jar"}};
  auto run = f.run(plan);
  set_ui_language(UiLanguage::English);
  ASSERT_TRUE(run.outcome) << run.error();
  EXPECT_EQ(*run.snapshots.front()->front().label, "Подготовка к установке");
  EXPECT_EQ(*run.entry_of(TaskKind::CheckingInstallFiles)->label, "Проверка файлов установки");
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
  EXPECT_FALSE(run.entry_of(TaskKind::CheckingInstallFiles)->finished);
}

TEST(InstallFiles, DeletionsThenDownloadsOnlyWhatIsMissing) {
  struct Case {
    const char* name;
    bool second_has_size;
    bool second_present;                // already on disk with the right bytes
    std::optional<bool> byte_progress;  // none: no download entry
  };
  const Case cases[] = {
      {"every size known", true, false, true},
      {"one size unknown", false, false, false},
      {"a present file is not fetched again", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    write_text(f.game / "mods/stale.jar", "stale");
    fs::create_directories(f.game / "shaderpacks/x");
    SyncPlan plan;
    plan.delete_.push(f.game / "mods/stale.jar");
    plan.delete_.push(f.game / "shaderpacks");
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
    EXPECT_EQ(f.server.request_count("/two.bin"), c.second_present ? 0u : 1u);

    const auto* downloading = run.entry_of(TaskKind::DownloadingInstallFiles);
    ASSERT_NE(downloading, nullptr);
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
  f.add_natives();
  SyncPlan plan;
  plan.check = {f.served("one.bin", "1", true)};
  f.server.set_response("/one.bin", {404, "gone"});
  auto run = f.run(plan);
  ASSERT_FALSE(run.outcome);
  const auto* downloading = run.entry_of(TaskKind::DownloadingInstallFiles);
  ASSERT_NE(downloading, nullptr);
  EXPECT_FALSE(downloading->finished);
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
  plan.optional_links = {{store / "missing.jar", f.game / "mods/missing.jar"},
                         {store / "zoom.jar", f.game / "mods/zoom.jar"}};
  auto option = [](std::string key, JsonValue value) {
    return ConfigOption{{KeyPart(std::move(key))}, std::move(value)};
  };
  plan.config = {
      ConfigTask{f.game / "config/a.json", {option("x", JsonValue(uint64_t{1}))}, ConfigType::Json},
      ConfigTask{f.game / "config/b.json", {option("y", JsonValue(true))}, ConfigType::Json},
      ConfigTask{f.game / "config/c.json", {option("z", JsonValue(true))}, ConfigType::Json}};
  f.add_natives();

  testing::LogCapture logs;
  auto run = f.run(plan);
  ASSERT_FALSE(run.outcome);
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
  EXPECT_EQ(names_in(f.game / "config"), (std::set<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(run.entry_of(TaskKind::ExtractingNatives), nullptr);
  EXPECT_FALSE(fs::exists(f.natives()));
}

TEST(InstallFiles, DownloadCompleteMarkersOnlyInExistingDirectoriesOfTheGameDir) {
  Fixture f;
  fs::create_directories(f.game / "resourcepacks");
  fs::create_directories(f.game / "config/sub");
  fs::create_directories(f.game / "texturepacks");
  fs::create_directories(f.dir / "instances/a/outside");
  write_text(f.game / "options.txt", "x");
  auto directory = [](std::string path) {
    return ContentRule{std::move(path), ApplyOn::Always, std::nullopt, DirectoryRule{}};
  };
  f.metadata.content_rules = {
      directory("resourcepacks"),
      directory("config/./sub"),   // a "." piece
      directory("shaders"),        // missing
      directory("options.txt"),    // a file
      directory("../outside"),     // leaves the game directory
      directory("config\\sub"),    // a backslash
      directory("texturepacks/"),  // an empty piece
      ContentRule{"config", ApplyOn::Always, std::nullopt, FileRule{}},
  };
  auto run = f.run();
  ASSERT_TRUE(run.outcome) << run.error();
  EXPECT_TRUE(fs::is_regular_file(f.game / "resourcepacks/.download_complete"));
  EXPECT_EQ(fs::file_size(f.game / "resourcepacks/.download_complete"), 0u);
  EXPECT_FALSE(fs::exists(f.game / "config/sub/.download_complete"));
  EXPECT_FALSE(fs::exists(f.game / "config/.download_complete"));
  EXPECT_TRUE(names_in(f.game / "texturepacks").empty());
  EXPECT_FALSE(fs::exists(f.game / "shaders"));
  EXPECT_EQ(read_text(f.game / "options.txt"), "x");
  EXPECT_TRUE(names_in(f.dir / "instances/a/outside").empty());
  EXPECT_EQ(names_in(f.game),
            (std::set<std::string>{"config", "options.txt", "resourcepacks", "texturepacks"}));

  // A marker already there is replaced.
  write_text(f.game / "resourcepacks/.download_complete", "old");
  ASSERT_TRUE(f.run().outcome);
  EXPECT_EQ(fs::file_size(f.game / "resourcepacks/.download_complete"), 0u);
}

TEST(InstallFiles, NativesExtractOnceThenSkipUnlessForcedStaleOrDownloaded) {
  for (const auto& platform : {GamePlatform::windows_x86_64(), GamePlatform::linux_x86_64()}) {
    SCOPED_TRACE(platform.os_name);
    Fixture f(platform);
    f.add_natives();
    const std::string os = platform.os_name;
    const std::string expected_marker =
        natives_marker_text({f.native_jar("lwjgl"), f.native_jar("glfw")});
    EXPECT_EQ(expected_marker,
              f.native_jar("glfw").string() + "\n" + f.native_jar("lwjgl").string());

    // First run: every jar of the platform, META-INF left out.
    auto first = f.run();
    ASSERT_TRUE(first.outcome) << first.error();
    const auto* natives = first.entry_of(TaskKind::ExtractingNatives);
    ASSERT_NE(natives, nullptr);
    EXPECT_EQ(*natives->label, "Extracting native libraries");
    EXPECT_FALSE(natives->byte_progress);
    EXPECT_EQ(natives->total, 2u);
    EXPECT_EQ(natives->done, 2u);
    EXPECT_TRUE(natives->finished);
    EXPECT_EQ(names_in(f.natives()),
              (std::set<std::string>{".extracted", "glfw." + os, "lwjgl." + os}));
    EXPECT_EQ(read_text(f.marker()), expected_marker);

    // Nothing changed: skipped, with no entry.
    write_text(f.natives() / "left-over", "");
    testing::LogCapture logs;
    auto second = f.run();
    ASSERT_TRUE(second.outcome) << second.error();
    EXPECT_EQ(second.entry_of(TaskKind::ExtractingNatives), nullptr);
    EXPECT_TRUE(
        logs.contains("Skipping natives extraction for " + f.natives().string() + ": up to date"));
    EXPECT_TRUE(fs::exists(f.natives() / "left-over"));

    // Forced: the directory is made afresh.
    f.request.force = true;
    auto forced = f.run();
    ASSERT_TRUE(forced.outcome) << forced.error();
    ASSERT_NE(forced.entry_of(TaskKind::ExtractingNatives), nullptr);
    EXPECT_FALSE(fs::exists(f.natives() / "left-over"));
    EXPECT_EQ(read_text(f.marker()), expected_marker);
    f.request.force = false;

    // The same jars listed in another order are a stale marker.
    write_text(f.marker(), f.native_jar("lwjgl").string() + "\n" + f.native_jar("glfw").string());
    auto reordered = f.run();
    ASSERT_NE(reordered.entry_of(TaskKind::ExtractingNatives), nullptr);
    EXPECT_EQ(read_text(f.marker()), expected_marker);

    // A jar fetched by this run is extracted again even with a fresh marker.
    auto jar_bytes = read_text(f.native_jar("glfw"));
    fs::remove(f.native_jar("glfw"));
    const std::string jar_url = fmt::format("/glfw-3.3.1-natives-{}.jar", os);
    f.server.serve_file(jar_url, jar_bytes);
    SyncPlan plan;
    plan.check = {FileCheckTask{jar_bytes.size(), f.server.url_of(jar_url), f.native_jar("glfw"),
                                sha1_hex_of(jar_bytes)}};
    write_text(f.natives() / "left-over", "");
    auto downloaded = f.run(plan);
    ASSERT_TRUE(downloaded.outcome) << downloaded.error();
    ASSERT_NE(downloaded.entry_of(TaskKind::ExtractingNatives), nullptr);
    EXPECT_FALSE(fs::exists(f.natives() / "left-over"));

    // A download of something else keeps the skip.
    plan.check = {f.served("other.bin", "o", true)};
    auto other = f.run(plan);
    ASSERT_TRUE(other.outcome) << other.error();
    EXPECT_EQ(other.entry_of(TaskKind::ExtractingNatives), nullptr);
  }
}

TEST(InstallFiles, VersionWithoutNativesGetsAnEmptyMarker) {
  Fixture f;
  // Natives only for another platform, and a library with none at all.
  Library mac = native_library("lwjgl", f.server.base_url());
  mac.natives = StringMap{{"osx", "natives-macos"}};
  Library plain;
  plain.name = "org.a:a:1";
  f.metadata.versions[0].libraries = {mac, plain};
  auto first = f.run();
  ASSERT_TRUE(first.outcome) << first.error();
  const auto* natives = first.entry_of(TaskKind::ExtractingNatives);
  ASSERT_NE(natives, nullptr);
  EXPECT_EQ(natives->total, 0u);
  EXPECT_TRUE(natives->finished);
  EXPECT_EQ(names_in(f.natives()), (std::set<std::string>{".extracted"}));
  EXPECT_EQ(fs::file_size(f.marker()), 0u);
  EXPECT_EQ(f.run().entry_of(TaskKind::ExtractingNatives), nullptr);
}

TEST(InstallFiles, BrokenJarLeavesNoMarkerAndTheNextRunExtractsEveryJar) {
  Fixture f;
  f.add_natives();
  ASSERT_TRUE(f.run().outcome);
  auto good = read_text(f.native_jar("glfw"));
  write_text(f.native_jar("glfw"), "not a zip");
  f.request.force = true;
  auto broken = f.run();
  ASSERT_FALSE(broken.outcome);
  EXPECT_TRUE(broken.error().starts_with("failed to read zip archive: ")) << broken.error();
  const auto* natives = broken.entry_of(TaskKind::ExtractingNatives);
  ASSERT_NE(natives, nullptr);
  EXPECT_FALSE(natives->finished);
  // The first jar went in before the second failed.
  EXPECT_EQ(names_in(f.natives()), (std::set<std::string>{"lwjgl.windows"}));

  write_text(f.native_jar("glfw"), good);
  f.request.force = false;
  auto next = f.run();
  ASSERT_TRUE(next.outcome) << next.error();
  ASSERT_NE(next.entry_of(TaskKind::ExtractingNatives), nullptr);
  EXPECT_EQ(names_in(f.natives()),
            (std::set<std::string>{".extracted", "glfw.windows", "lwjgl.windows"}));
}

TEST(InstallFiles, NativesErrors) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"no version", [](Fixture& f) { f.metadata.versions.clear(); }, "Missing version metadata"},
      {"a first version id that leaves the natives directory",
       [](Fixture& f) { f.metadata.versions[0].id = ".."; },
       "invalid natives directory name \"..\""},
      {"a first version id that names the natives directory itself",
       [](Fixture& f) { f.metadata.versions[0].id = "."; }, "invalid natives directory name \".\""},
      {"a first version id that is a path", [](Fixture& f) { f.metadata.versions[0].id = "a/b"; },
       "invalid natives directory name \"a/b\""},
      {"a native jar URL without a file name",
       [](Fixture& f) {
         auto lib = native_library("lwjgl", f.server.base_url());
         lib.downloads->classifiers->at("natives-windows").url = f.server.url_of("/dir/");
         f.metadata.versions[0].libraries = {lib};
       },
       "failed while processing version library metadata: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.change(f);
    auto run = f.run();
    ASSERT_FALSE(run.outcome);
    EXPECT_TRUE(run.error().starts_with(c.error)) << run.error();
    EXPECT_EQ(run.entry_of(TaskKind::ExtractingNatives), nullptr);
    EXPECT_FALSE(fs::exists(f.dir / "natives"));
  }
}

TEST(InstallFiles, NativesMarkerTextIsSortedByBytes) {
  EXPECT_EQ(natives_marker_text({}), "");
  EXPECT_EQ(natives_marker_text({"/d/b.jar"}), "/d/b.jar");
  EXPECT_EQ(natives_marker_text({"/d/b.jar", "/d/B.jar", "/d/a.jar", "/d/a.jar"}),
            "/d/B.jar\n/d/a.jar\n/d/a.jar\n/d/b.jar");
  EXPECT_EQ(natives_marker_text({fs::path("/d/\xff.jar"), "/d/z.jar"}),
            "/d/z.jar\n/d/\xEF\xBF\xBD.jar");
}

// The whole run over the planner: the client jar and the vendor's logging
// file fetched from the loopback server, the asset index read from it.
TEST(InstallFiles, PlansAndInstallsTheGameFilesWithTheLoggingFile) {
  Fixture f;
  const std::string jar = "client jar bytes";
  const std::string index = R"({"objects":{}})";
  const std::string log_config = "<Configuration/>";
  f.server.serve_file("/client.jar", jar);
  f.server.serve_file("/index.json", index);
  f.server.serve_file("/client-1.12.xml", log_config);
  auto& version = f.metadata.versions[0];
  version.downloads =
      Downloads{Download{sha1_hex_of(jar), f.server.url_of("/client.jar"), jar.size()}};
  version.asset_index = AssetIndex{"5", sha1_hex_of(index), f.server.url_of("/index.json")};
  LoggingConfig logging;
  logging.argument = "-Dlog4j.configurationFile=${path}";
  logging.file = LoggingFile{"client-1.12.xml", sha1_hex_of(log_config), log_config.size(),
                             f.server.url_of("/client-1.12.xml")};
  version.logging = Logging{logging};
  f.metadata.authlib_injector.name = "moe.auth:authlib-injector:1";
  f.metadata.authlib_injector.downloads = LibraryDownloads{};
  f.metadata.resources_url_base = f.server.url_of("/objects/");
  HttpClient client([] {
    HttpClientOptions o;
    o.connect_timeout = 2s;
    o.stall_timeout = 2s;
    return o;
  }());

  testing::LogCapture logs;
  auto run = f.run_planned(client);
  ASSERT_TRUE(run.outcome) << run.error();
  EXPECT_EQ(read_text(f.dir / "versions/1.20/1.20.jar"), jar);
  EXPECT_EQ(read_text(f.dir / "assets/log_configs/client-1.12.xml"), log_config);
  EXPECT_TRUE(
      logs.contains("sync for instance 'a': 2 check, 0 delete, 0 config, 0 optional-mod "
                    "task(s)"));
  const auto* downloading = run.entry_of(TaskKind::DownloadingInstallFiles);
  ASSERT_NE(downloading, nullptr);
  EXPECT_TRUE(downloading->byte_progress);
  EXPECT_EQ(downloading->total, jar.size() + log_config.size());
  // Only the task list spoke: one preparing entry, started before planning.
  EXPECT_EQ(*run.snapshots.front()->front().label, "Preparing to install");
  EXPECT_EQ(run.entries().size(), 3u);

  // A planning failure leaves the preparing entry open.
  f.metadata.versions[0].downloads.reset();
  auto failed = f.run_planned(client);
  ASSERT_FALSE(failed.outcome);
  EXPECT_EQ(failed.error(), "Missing client download");
  ASSERT_EQ(failed.entries().size(), 1u);
  EXPECT_EQ(*failed.entries()[0].label, "Preparing to install");
  EXPECT_FALSE(failed.entries()[0].finished);
}

// The index of an old game names its objects by path: the install lays them
// out from the store under those names, checks them by size and SHA-1 like
// any file, and leaves a correct tree alone.
TEST(InstallFiles, OldAssetIndexIsLaidOutByNameFromTheStoreAndCheckedLikeAnyFile) {
  for (bool to_resources : {false, true}) {
    SCOPED_TRACE(to_resources ? "map_to_resources" : "virtual");
    Fixture f;
    const std::string jar = "client jar bytes";
    const std::string grass = "grass step";
    const std::string readme = "read me";
    const std::string grass_hash = sha1_hex_of(grass);
    const std::string readme_hash = sha1_hex_of(readme);
    const auto object_path = [](const std::string& hash) {
      return "/objects/" + hash.substr(0, 2) + "/" + hash;
    };
    f.server.serve_file("/client.jar", jar);
    f.server.serve_file(object_path(grass_hash), grass);
    f.server.serve_file(object_path(readme_hash), readme);
    // Two names share one object.
    const std::string index = fmt::format(
        R"({{"{}": true, "objects": {{"sound/step/grass1.ogg": {{"hash": "{}", "size": {}}},)"
        R"( "sound/step/grass2.ogg": {{"hash": "{}", "size": {}}},)"
        R"( "READ_ME.txt": {{"hash": "{}", "size": {}}}}}}})",
        to_resources ? "map_to_resources" : "virtual", grass_hash, grass.size(), grass_hash,
        grass.size(), readme_hash, readme.size());
    f.server.serve_file("/legacy.json", index);
    auto& version = f.metadata.versions[0];
    version.downloads =
        Downloads{Download{sha1_hex_of(jar), f.server.url_of("/client.jar"), jar.size()}};
    version.asset_index = AssetIndex{"legacy", sha1_hex_of(index), f.server.url_of("/legacy.json")};
    f.metadata.authlib_injector.name = "moe.auth:authlib-injector:1";
    f.metadata.authlib_injector.downloads = LibraryDownloads{};
    f.metadata.resources_url_base = f.server.url_of("/objects/");
    HttpClient client([] {
      HttpClientOptions o;
      o.connect_timeout = 2s;
      o.stall_timeout = 2s;
      return o;
    }());

    std::vector<fs::path> dirs{f.dir / "assets/virtual/legacy"};
    if (to_resources) dirs.push_back(f.game / "resources");
    const fs::path grass_object = f.dir / "assets/objects" / grass_hash.substr(0, 2) / grass_hash;
    const fs::path readme_object =
        f.dir / "assets/objects" / readme_hash.substr(0, 2) / readme_hash;
    const size_t files = 3 * dirs.size();
    auto expect_tree = [&] {
      for (const auto& dir : dirs) {
        for (const char* name : {"sound/step/grass1.ogg", "sound/step/grass2.ogg"}) {
          EXPECT_EQ(read_text(dir / name), grass) << name;
          EXPECT_TRUE(fs::equivalent(dir / name, grass_object)) << "a hard link: " << name;
        }
        EXPECT_EQ(read_text(dir / "READ_ME.txt"), readme);
        EXPECT_TRUE(fs::equivalent(dir / "READ_ME.txt", readme_object));
      }
    };
    {
      SCOPED_TRACE("first install: each object fetched once, the tree made from the store");
      testing::LogCapture logs;
      auto run = f.run_planned(client);
      ASSERT_TRUE(run.outcome) << run.error();
      EXPECT_EQ(f.server.request_count(object_path(grass_hash)), 1u);
      EXPECT_EQ(f.server.request_count(object_path(readme_hash)), 1u);
      expect_tree();
      EXPECT_TRUE(logs.contains("sync for instance 'a': laid out " + std::to_string(files) +
                                " asset file(s) by name, 0 copied"));
    }
    {
      SCOPED_TRACE("second install: nothing fetched, nothing laid out again");
      testing::LogCapture logs;
      auto run = f.run_planned(client);
      ASSERT_TRUE(run.outcome) << run.error();
      EXPECT_EQ(run.entry_of(TaskKind::DownloadingInstallFiles), nullptr);
      EXPECT_FALSE(logs.contains("laid out"));
      EXPECT_TRUE(logs.contains(", 0 need download"));
      EXPECT_EQ(f.server.request_count(object_path(grass_hash)), 1u);
      expect_tree();
    }
    {
      SCOPED_TRACE("damaged: a file written over in place, another removed");
      // Written through the link: the object keeps its size, so only its
      // hash shows the damage, and it is fetched again before the links.
      std::string other = grass;
      other[0] = 'G';
      {
        std::fstream out(dirs.back() / "sound/step/grass1.ogg",
                         std::ios::in | std::ios::out | std::ios::binary);
        out << other;
      }
      ASSERT_EQ(read_text(grass_object), other);
      fs::remove(dirs.front() / "READ_ME.txt");
      testing::LogCapture logs;
      auto run = f.run_planned(client);
      ASSERT_TRUE(run.outcome) << run.error();
      EXPECT_EQ(f.server.request_count(object_path(grass_hash)), 2u);
      EXPECT_EQ(f.server.request_count(object_path(readme_hash)), 1u);
      EXPECT_TRUE(logs.contains(", 1 need download"));
      EXPECT_TRUE(logs.contains("sync for instance 'a': laid out " +
                                std::to_string(2 * dirs.size() + 1) +
                                " asset file(s) by name, 0 copied"));
      expect_tree();
    }
  }
}

// Paths of a backend's document that name a world of the player's, or
// leave the game directory, through the planner and the install: a path
// with a ".", an empty or a ".." part, or a NUL, gets nothing planned and a
// warning naming it; a target that is an existing directory ends the
// download naming it. No file of the world is lost in any case.
TEST(InstallFiles, PathsThatNameAWorldLoseNoFileOfIt) {
  const std::string evil = "not a world";
  auto object = [&](Fixture& f, std::string path) {
    return Object{std::move(path), sha1_hex_of(evil), evil.size(), f.server.url_of("/evil")};
  };
  auto file = [&](Fixture& f, std::string path) {
    FileRule rule;
    rule.object = object(f, path);
    f.metadata.content_rules.push_back(
        ContentRule{std::move(path), ApplyOn::Always, std::nullopt, std::move(rule)});
  };
  auto in_directory = [&](Fixture& f, std::string path) {
    DirectoryRule rule;
    rule.objects = {object(f, std::move(path))};
    rule.delete_extra = false;
    f.metadata.content_rules.push_back(
        ContentRule{"resourcepacks", ApplyOn::Always, std::nullopt, std::move(rule)});
  };
  auto config = [&](Fixture& f, std::string path) {
    ConfigOptionsRule rule;
    rule.config_type = ConfigType::Properties;
    rule.options = {ConfigOption{{KeyPart(std::string("k"))}, JsonValue(true)}};
    f.metadata.content_rules.push_back(
        ContentRule{std::move(path), ApplyOn::Always, std::nullopt, std::move(rule)});
  };
  auto mod = [&](Fixture& f, std::string path) {
    f.metadata.mod_entries.push_back(ModEntry{"evil", object(f, std::move(path)), {}});
  };
  const std::string directory_error =
      "download failed: cannot place the download at {game}/saves/w1: a directory is in the way";
  struct Case {
    const char* name;
    std::function<void(Fixture&, std::string)> add;
    std::string path;
    std::string outcome;  // the log line naming the path, or the error
    bool fails;
  };
  const Case cases[] = {
      {"a file rule ending in \".\"", file, "saves/w1/.",
       R"(Skipping content rule with unusable path "saves/w1/.")", false},
      {"a file rule with \"//\"", file, "saves//w1",
       R"(Skipping content rule with unusable path "saves//w1")", false},
      {"a file rule ending in \"/\"", file, "saves/w1/",
       R"(Skipping content rule with unusable path "saves/w1/")", false},
      {"a file rule starting with \"./\"", file, "./saves/w1",
       R"(Skipping content rule with unusable path "./saves/w1")", false},
      {"a file rule ending in \"..\"", file, "saves/w1/..",
       R"(Skipping content rule with unusable path "saves/w1/..")", false},
      {"a file rule with a NUL", file, std::string("saves/w1\0", 9),
       R"(Skipping content rule with unusable path "saves/w1\x00")", false},
      {"a directory rule's object ending in \".\"", in_directory, "saves/w1/.",
       R"(Skipping directory rule object with unusable path "saves/w1/.")", false},
      {"a config rule with a \".\" part", config, "saves/w1/./level.dat",
       R"(Skipping content rule with unusable path "saves/w1/./level.dat")", false},
      {"a mod ending in \".\"", mod, "saves/w1/.",
       R"(Skipping mod evil with unusable path "saves/w1/.")", false},
      {"a mod with \"//\"", mod, "saves//w1", R"(Skipping mod evil with unusable path "saves//w1")",
       false},
      {"a file rule naming the world", file, "saves/w1", directory_error, true},
      {"a directory rule's object naming the world", in_directory, "saves/w1", directory_error,
       true},
      {"a mod naming the world", mod, "saves/w1", directory_error, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string jar = "client jar bytes";
    const std::string index = R"({"objects":{}})";
    f.server.serve_file("/client.jar", jar);
    f.server.serve_file("/index.json", index);
    f.server.serve_file("/evil", evil);
    auto& version = f.metadata.versions[0];
    version.downloads =
        Downloads{Download{sha1_hex_of(jar), f.server.url_of("/client.jar"), jar.size()}};
    version.asset_index = AssetIndex{"5", sha1_hex_of(index), f.server.url_of("/index.json")};
    f.metadata.authlib_injector.name = "moe.auth:authlib-injector:1";
    f.metadata.authlib_injector.downloads = LibraryDownloads{};
    f.metadata.resources_url_base = f.server.url_of("/objects/");
    const std::map<std::string, std::string> world = {{"saves/w1/level.dat", "level"},
                                                      {"saves/w1/region/r.0.0.mca", "region"},
                                                      {"saves/w2/level.dat", "other world"}};
    for (const auto& [path, bytes] : world) write_text(f.game / path, bytes);
    c.add(f, c.path);
    HttpClient client([] {
      HttpClientOptions o;
      o.connect_timeout = 2s;
      o.stall_timeout = 2s;
      return o;
    }());

    testing::LogCapture logs;
    auto run = f.run_planned(client);
    std::string expected = c.outcome;
    if (auto at = expected.find("{game}"); at != expected.npos) {
      expected.replace(at, 6, f.game.string());
    }
    if (c.fails) {
      EXPECT_EQ(run.error(), expected);
      EXPECT_EQ(f.server.request_count("/evil"), 1u);
    } else {
      EXPECT_TRUE(run.outcome) << run.error();
      EXPECT_TRUE(logs.contains(expected)) << expected;
      EXPECT_EQ(f.server.request_count("/evil"), 0u);
      EXPECT_EQ(read_text(f.dir / "versions/1.20/1.20.jar"), jar);
    }
    for (const auto& [path, bytes] : world) EXPECT_EQ(read_text(f.game / path), bytes) << path;
    EXPECT_EQ(names_in(f.game / "saves"), (std::set<std::string>{"w1", "w2"}));
    if (!fs::is_directory(f.game / "saves/w1")) {
      ADD_FAILURE() << "the world's directory was replaced";
      continue;
    }
    EXPECT_EQ(names_in(f.game / "saves/w1"), (std::set<std::string>{"level.dat", "region"}));
    EXPECT_TRUE(names_in(f.dir / ".tmp").empty());
  }
}

}  // namespace
}  // namespace korvel
