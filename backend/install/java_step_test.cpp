// The Java step: saved path, search, listed or vendor download, search again.

#include "backend/install/java_step.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/eventually.hpp"
#include "testing/http_server.hpp"
#include "testing/java_fakes.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/platform/file.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::fake_java;
using testing::HttpTestServer;
using testing::run_count;

// The step logs under the same target, so the captured warnings can be filtered by it.
constexpr std::string_view kTarget = "launcher_backend::install";
// The vendor base address in these tests is the test server's root, so the step's package query
// arrives at this path.
constexpr std::string_view kPackages = "/metadata/v1/zulu/packages/";

// Without a major the metadata lists no versions at all. The step then asks for Java 8, which the
// old-form case below relies on.
InstanceMetadata metadata_for_java(std::optional<uint64_t> major) {
  InstanceMetadata m;
  if (major) {
    VersionMetadata v;
    v.id = "1.20.1";
    v.java_version = JavaVersion{*major};
    m.versions.push_back(v);
  }
  return m;
}

// A runtime archive whose java records its runs and reports `version` for
// the first `answers` of them (all when none).
std::string runtime_archive(const std::string& top, const std::string& version,
                            const fs::path& runs, std::optional<int> answers = std::nullopt) {
  // The run is recorded before the script answers, so the line count read further down already
  // includes the current run.
  std::string body = "echo run >> '" + runs.string() + "'\n";
  std::string banner = "echo 'openjdk version \"" + version + "\"' >&2\n";
  if (answers) {
    // With `answers` of 2, runs one and two count 1 and 2 lines and print the banner; the third
    // counts 3 and stays silent, so its probe gets no version.
    body += "if [ \"$(wc -l < '" + runs.string() + "')\" -le " + std::to_string(*answers) +
            " ]; then " + banner + "fi\n";
  } else {
    body += banner;
  }
  return testing::make_tar_gz(testing::java_runtime_entries(top, version, body));
}

// One step run on its own data directory, with a PATH holding only `bin`
// and nothing recorded, so the machine's own runtimes stay out of it.
struct StepRun {
  // Members are initialized in this order: `data` and `bin` are built from `dir`, and `tasks`
  // takes the sender out of `jobs`, so neither pair may be swapped.
  testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path bin = dir / "bin";
  HttpTestServer server;
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  TaskReporter tasks{"inst", jobs.first};

  // Only `bin` is created. The data directory does not exist yet when the step starts.
  StepRun() { fs::create_directories(bin); }

  JavaStepPlaces places() const {
    return {server.url_of("/"), JavaSearchPlaces{[] { return std::vector<JavaInstallation>(); },
                                                 testing::env_with_path(bin.string())}};
  }

  Result<LaunchPreparation, GeneralError> run(const InstanceMetadata& m,
                                              std::optional<std::string> saved) {
    // Blocking until the step ends keeps `m` alive for its whole run, which the step needs because
    // it holds the metadata by reference.
    return block_on(ensure_java_step(HttpClient(), m, data, tasks, std::move(saved), places()));
  }

  // The Java entry as it ended.
  TaskEntry entry() const {
    auto snap = tasks.list()->snapshot();
    // A failed EXPECT does not stop the test, so the next line still has to cope with an empty
    // list instead of reading its front.
    EXPECT_EQ(snap->size(), 1u);
    return snap->empty() ? TaskEntry{} : snap->front();
  }

  // The published snapshots of the entry, in order.
  std::vector<TaskEntry> published() {
    // Reading drains the channel: a second call, or `labels()` after this one, sees only what was
    // sent in between. A test that needs both the entries and their labels has to keep this
    // vector.
    std::vector<TaskEntry> out;
    for (;;) {
      auto p = jobs.second.try_receive();
      if (!p.value) break;
      // Events of other kinds and snapshots of an empty list are skipped, so each element is the
      // state of the first task at one moment.
      if (auto* t = std::get_if<job_event::InstanceTasks>(&*p.value); t && !t->tasks->empty()) {
        out.push_back(t->tasks->front());
      }
    }
    return out;
  }

  // The labels it went through, repeats dropped.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& e : published()) {
      // Only neighbouring repeats are dropped. Progress updates under one label collapse into one,
      // but a label that came back later would show up again.
      if (out.empty() || out.back() != *e.label) out.push_back(*e.label);
    }
    return out;
  }

  void serve_vendor(const std::string& name, const std::string& archive) {
    server.serve_file("/" + name, archive);
    // The package list holds a single entry whose download address points back to this server, so
    // query and download can both be counted here.
    server.set_response(
        std::string(kPackages),
        {200, R"([{"name":")" + name + R"(","download_url":")" + server.url("/" + name) + R"("}])",
         "application/json"});
  }
};

using Labels = std::vector<std::string>;
const Labels kFoundLabels = {"Checking Java", "Java is already installed"};
const Labels kInstallLabels = {"Checking Java", "Installing Java 17", "Unpacking Java"};

// Each case finds a runtime without a download. The two run counts show which path was probed and
// that neither was started more than once: for "saved_other_version" the saved 21.0.1 runs once
// and is refused for 17, then the search runs the one on PATH once.
TEST(JavaStepTest, SavedPathOrSearchWithoutDownload) {
  struct Case {
    std::string name;
    std::optional<uint64_t> major;
    std::optional<std::string> saved_version;  // a runtime at dir/saved/java
    std::optional<std::string> saved_text;     // the saved text instead of that path
    std::optional<std::string> path_version;   // the "java" of PATH
    std::string expect;                        // "saved" or "path"
    bool warned;
    size_t saved_runs, path_runs;
  };
  // In "saved_bare_name_on_path" the text "java" is looked up on PATH and accepted as the saved
  // path, so the machine search never starts and the PATH runtime still runs just once. An empty
  // saved text counts as nothing saved and gives no warning.
  const Case cases[] = {
      {"saved_fits", 17, "17.0.9", std::nullopt, "17.0.1", "saved", false, 1, 0},
      {"saved_old_form_fits_8", std::nullopt, "1.8.0_401", std::nullopt, "17.0.1", "saved", false,
       1, 0},
      {"saved_bare_name_on_path", 17, std::nullopt, "java", "17.0.2", "path", false, 0, 1},
      {"saved_other_version", 17, "21.0.1", std::nullopt, "17.0.1", "path", true, 1, 1},
      {"saved_missing", 17, std::nullopt, "/nowhere/bin/java", "17.0.1", "path", true, 0, 1},
      {"saved_empty_is_no_path", 17, std::nullopt, "", "17.0.1", "path", false, 0, 1},
      {"nothing_saved", 17, std::nullopt, std::nullopt, "17.0.1", "path", false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepRun r;
    testing::LogCapture logs;
    auto saved_runs = r.dir / "saved-runs";
    auto path_runs = r.dir / "path-runs";
    std::optional<std::string> saved = c.saved_text;
    // A saved version takes precedence over `saved_text`: the path of the script just written
    // becomes the saved path.
    if (c.saved_version) saved = fake_java(r.dir / "saved" / "java", *c.saved_version, saved_runs);
    if (c.path_version) fake_java(r.bin / "java", *c.path_version, path_runs);

    auto got = r.run(metadata_for_java(c.major), saved);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    if (c.expect == "saved") {
      EXPECT_EQ(got->path, r.dir / "saved" / "java");
      EXPECT_EQ(got->text, *c.saved_version);
    } else {
      EXPECT_EQ(got->path, r.bin / "java");
      EXPECT_EQ(got->text, *c.path_version);
    }
    // A script that should not be touched must have a count of 0, so a needless probe fails the
    // case even when the right path is returned.
    EXPECT_EQ(run_count(saved_runs), c.saved_runs);
    EXPECT_EQ(run_count(path_runs), c.path_runs);
    auto warnings = logs.messages(kTarget);
    if (c.warned) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0], fmt::format("Stored Java path {} is invalid for Java 17; searching "
                                         "for a replacement",
                                         *saved));
    } else {
      EXPECT_TRUE(warnings.empty());
    }
    EXPECT_EQ(r.labels(), kFoundLabels);
    auto entry = r.entry();
    EXPECT_TRUE(entry.finished);
    EXPECT_EQ(entry.kind, TaskKind::CheckingJava);
    EXPECT_TRUE(entry.byte_progress);
    EXPECT_EQ(r.server.total_requests(), 0u);
  }
}

// The remembered reports live for the whole process and are keyed by resolved path, so the runs
// here build on one another and their order matters.
TEST(JavaStepTest, ASavedRuntimeUnchangedForSomeSecondsIsNotRunAgainUntilItChanges) {
  StepRun r;
  const auto runs = r.dir / "runs";
  const std::string java = fake_java(r.dir / "saved" / "java", "17.0.9", runs).string();
  // ASSERT inside the lambda leaves only the lambda. The run counts checked after the calls still
  // get evaluated.
  auto step = [&](std::string_view version) {
    auto got = r.run(metadata_for_java(17), java);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(got->path, fs::path(java));
    EXPECT_EQ(got->text, version);
  };
  // Just written, its time stamps cannot tell a rewrite within the same
  // tick: every step runs it.
  step("17.0.9");
  step("17.0.9");
  // Both runs happened because a report is kept only when the file's times are more than two
  // seconds old, and this script was written a moment ago.
  EXPECT_EQ(run_count(runs), 2u);

  // Once its times, as the step reads them, are some seconds old.
  ASSERT_TRUE(testing::eventually([&] {
    // This repeats the condition the step itself applies, both times older than two seconds, so
    // the next probe is sure to be remembered.
    auto id = platform::path_identity(java);
    const int64_t settled_before =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            (std::chrono::system_clock::now() - std::chrono::seconds(2)).time_since_epoch())
            .count();
    return id && id->modified_ns < settled_before && id->changed_ns < settled_before;
  }));
  step("17.0.9");
  step("17.0.9");
  step("17.0.9");
  // Of the three steps the first runs the script and stores its report, and the other two are
  // answered from memory: 2 + 1 = 3.
  EXPECT_EQ(run_count(runs), 3u);

  // Replaced by another version: run again, and its new answer taken.
  fake_java(java, "17.0.12", runs);
  // The rewritten file has another identity, so the stored 17.0.9 is passed over and the script
  // runs a fourth time.
  step("17.0.12");
  EXPECT_EQ(run_count(runs), 4u);
}

TEST(JavaStepTest, ListedRuntimeForTheHostIsUsedWithoutAskingTheVendor) {
  StepRun r;
  auto runs = r.dir / "runs";
  auto archive = runtime_archive("zulu17", "17.0.9", runs);
  r.server.serve_file("/listed/zulu17.tar.gz", archive);
  // The vendor would answer with an error, so a step that wrongly turned to it could not succeed.
  r.server.set_response(std::string(kPackages), {500, "[]"});
  auto m = metadata_for_java(17);
  auto [os, arch] = java_platform_tags();
  auto url = r.server.url_of("/listed/zulu17.tar.gz");
  auto other = r.server.url_of("/other.zip");
  // The two entries that must be refused come first, one for another system and one for another
  // major version. Taking the first entry, or checking only one of the fields, would request
  // /other.zip.
  m.java_runtimes = {
      {"zulu17.zip", "17", os == "windows" ? "linux" : "windows", arch, "zip", other},
      {"zulu21.tar.gz", "21", os, arch, "tar.gz", other},
      {"zulu17.tar.gz", "17", os, arch, "tar.gz", url},
  };
  auto got = r.run(m, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // The runtime lands in a directory named after the major version; the archive's own top
  // directory "zulu17" is not part of the path.
  EXPECT_EQ(got->path, r.data / "java" / "17" / "bin" / "java");
  EXPECT_EQ(got->text, "17.0.9");
  EXPECT_EQ(r.server.request_count(kPackages), 0u);
  EXPECT_EQ(r.server.request_count("/other.zip"), 0u);
  EXPECT_EQ(r.server.request_count("/listed/zulu17.tar.gz"), 1u);
  EXPECT_EQ(r.labels(), kInstallLabels);
  EXPECT_TRUE(r.entry().finished);
}

TEST(JavaStepTest, VendorRuntimeShowsBytesAndLabelsThenIsReported) {
  StepRun r;
  auto runs = r.dir / "runs";
  auto archive = runtime_archive("zulu17.0.9-linux_x64", "17.0.9", runs);
  r.serve_vendor("zulu17.0.9-linux_x64.tar.gz", archive);
  auto got = r.run(metadata_for_java(17), std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  EXPECT_EQ(got->path, r.data / "java" / "17" / "bin" / "java");
  auto queries = r.server.requests();
  // The first request is read below, so the test must stop here if there was none.
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries[0].query.at("java_version"), "17");
  EXPECT_EQ(r.server.request_count(kPackages), 1u);

  // Taken once and reused, since reading empties the channel. That also leaves the resolved event
  // sent below as the next one to receive.
  auto published = r.published();
  bool byte_total = std::any_of(published.begin(), published.end(), [&](const TaskEntry& e) {
    // The total has to equal the archive size while the download label is still shown, so byte
    // progress is known to belong to the download and not to the unpacking.
    return e.total == archive.size() && *e.label == "Installing Java 17";
  });
  EXPECT_TRUE(byte_total);
  Labels labels;
  for (const auto& e : published) {
    if (labels.empty() || labels.back() != *e.label) labels.push_back(*e.label);
  }
  EXPECT_EQ(labels, kInstallLabels);
  ASSERT_FALSE(published.empty());
  EXPECT_TRUE(published.back().finished);
  EXPECT_EQ(*published.back().label, "Unpacking Java");
  std::error_code ec;
  // The temporary directory may be missing or empty; what matters is that no partial download
  // stays behind.
  EXPECT_TRUE(!fs::exists(r.data / ".tmp") || fs::is_empty(r.data / ".tmp", ec));

  send_java_resolved_event("inst", got->path, r.jobs.first);
  auto event = r.jobs.second.try_receive();
  ASSERT_TRUE(event.value.has_value());
  auto* resolved = std::get_if<job_event::JavaResolved>(&*event.value);
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(resolved->key, "inst");
  EXPECT_EQ(resolved->path, got->path.string());
}

// Download errors return before the task is finished. In the last case the download succeeds and
// the task is finished before the second search fails, hence `finished` is true there.
TEST(JavaStepTest, FailuresEndTheStepWithTheTaskUnfinished) {
  struct Case {
    std::string name;
    std::string error;
    Labels labels;
    bool finished;
  };
  const Case cases[] = {
      {"vendor_has_nothing",
       "no Java versions available",
       {"Checking Java", "Installing Java 17"},
       false},
      {"vendor_unreachable",
       "network request failed while downloading Java: ",
       {"Checking Java", "Installing Java 17"},
       false},
      {"listed_archive_missing",
       "network request failed while downloading Java: ",
       {"Checking Java", "Installing Java 17"},
       false},
      {"still_missing_after_download", "Java 17 is still missing after download", kInstallLabels,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepRun r;
    auto m = metadata_for_java(17);
    auto places = r.places();
    testing::ClosedPort closed;
    if (c.name == "vendor_has_nothing") {
      r.server.set_response(std::string(kPackages), {200, "[]", "application/json"});
    } else if (c.name == "vendor_unreachable") {
      places.vendor_base_url = *Url::parse(fmt::format("http://127.0.0.1:{}", closed.port()));
    } else if (c.name == "listed_archive_missing") {
      auto [os, arch] = java_platform_tags();
      m.java_runtimes = {
          {"zulu17.tar.gz", "17", os, arch, "tar.gz", r.server.url_of("/missing.tar.gz")}};
    } else {
      // Validation after unpacking runs it twice; the search after that
      // finds nothing.
      r.serve_vendor("zulu17.tar.gz", runtime_archive("zulu17", "17.0.9", r.dir / "runs", 2));
    }
    // The step is called directly because `run` would build its places anew and lose the changed
    // vendor address.
    auto got = block_on(ensure_java_step(HttpClient(), m, r.data, r.tasks, std::nullopt, places));
    ASSERT_FALSE(got.has_value());
    // Only the beginning is compared: the network messages go on with details that depend on the
    // system.
    EXPECT_TRUE(fmt::format("{:#}", got.error()).starts_with(c.error))
        << fmt::format("{:#}", got.error());
    EXPECT_EQ(r.labels(), c.labels);
    EXPECT_EQ(r.entry().finished, c.finished);
    if (c.name == "vendor_has_nothing") {
      EXPECT_EQ(r.server.request_count(kPackages), 1u);
    }
  }
}

// Both steps share the data directory and the version, and so the same lock. Whichever gets it
// second searches only after the first has installed its runtime.
TEST(JavaStepTest, TwoStepsForOneVersionDownloadOnce) {
  StepRun r;
  auto runs = r.dir / "runs";
  r.serve_vendor("zulu17.tar.gz", runtime_archive("zulu17", "17.0.9", runs));
  auto m = metadata_for_java(17);
  // The second step has its own task list but sends to the same channel, so labels are read from
  // the lists and not from the events.
  TaskReporter other("other", r.jobs.first);
  std::optional<Result<LaunchPreparation, GeneralError>> a, b;
  std::vector<Task<void>> both;
  both.push_back(
      store_in(ensure_java_step(HttpClient(), m, r.data, r.tasks, std::nullopt, r.places()), a));
  both.push_back(
      store_in(ensure_java_step(HttpClient(), m, r.data, other, std::nullopt, r.places()), b));
  block_on_all(std::move(both));
  ASSERT_TRUE(*a) << (*a).error().display();
  ASSERT_TRUE(*b) << (*b).error().display();
  EXPECT_EQ((*a)->path, (*b)->path);
  EXPECT_EQ(r.server.request_count("/zulu17.tar.gz"), 1u);
  EXPECT_EQ(r.server.request_count(kPackages), 1u);
  // The one that waited found the runtime in place.
  auto labels = {*r.tasks.list()->snapshot()->front().label,
                 *other.list()->snapshot()->front().label};
  // Either step may be first to get the lock, so the test counts the label instead of naming the
  // step that waited.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Java is already installed"), 1);
}

TEST(JavaStepTest, RussianLabels) {
  set_ui_language(UiLanguage::Russian);
  StepRun r;
  r.server.set_response(std::string(kPackages), {200, "[]", "application/json"});
  auto got = r.run(metadata_for_java(17), std::nullopt);
  // The language is shared by the whole process. It is set back before the first ASSERT, which
  // could otherwise leave the test early and keep Russian for those that follow.
  set_ui_language(UiLanguage::English);
  ASSERT_FALSE(got.has_value());
  // The labels were turned into text while the step ran, so switching back to English does not
  // change them.
  EXPECT_EQ(r.labels(), (Labels{"Проверка Java", "Установка Java 17"}));
}

}  // namespace
}  // namespace korvel
