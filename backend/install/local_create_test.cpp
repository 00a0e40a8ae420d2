// The local creation with its generator, install flow and Java step
// replaced, and its file step over real files and a loopback server.

#include "backend/install/local_create.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"
#include "utils/read_file.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHandle = "local:0c4f2a9e-2d0b-4e7a-9b1a-3f2e6d5c4b3a";

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
  auto text = read_file_to_string_blocking(path);
  return text ? *text : std::string("<missing>");
}

InstanceMetadata metadata_of(std::string id) {
  InstanceMetadata m = *parse_instance_metadata_json(
      R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})");
  m.id = std::move(id);
  return m;
}

// One label and its state per task of the list, in list order.
std::vector<std::string> task_rows(const TaskReporter& tasks) {
  std::vector<std::string> rows;
  const TaskSnapshot snapshot = tasks.list()->snapshot();
  for (const auto& e : *snapshot) {
    rows.push_back(*e.label + (e.finished ? " (done " : " (open ") + std::to_string(e.done) + "/" +
                   std::to_string(e.total) + (e.byte_progress ? " bytes)" : ")"));
  }
  return rows;
}

// What the replaced steps saw.
struct Seen {
  std::mutex mutex;
  std::vector<GenerateSpec> specs;
  std::vector<GenerateLocation> locations;
  std::vector<fs::path> game_dirs;
  std::vector<InstallFilesRequest> installs;
  // meta.json as it stood when the install flow began.
  std::vector<std::string> meta_at_install;
  int java_calls = 0;
};

struct Creation {
  testing::TempDir dir;
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  LocalCreateJob job;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();

  Creation() {
    set_ui_language(UiLanguage::English);
    job.handle = kHandle;
    job.instance_id = "pack";
    job.game_version = "1.20.1";
    job.data_dir = dir.path();
    job.tasks = TaskReporter(std::string(kHandle), jobs.first);
    job.ui_events = ui.first;
    job.job_events = jobs.first;
  }
  fs::path instance() const { return dir / "instances/pack"; }

  // The generator gives `generated`, or fails when it is none; the install
  // flow fails with `install_error` when one is given; the Java step gives
  // /usr/bin/java or fails with `java_error`.
  LocalCreateSteps steps(std::optional<GeneratedInstance> generated,
                         std::optional<std::string> install_error = std::nullopt,
                         std::optional<std::string> java_error = std::nullopt) {
    LocalCreateSteps s;
    s.generate = [seen = seen, generated](GenerateSpec spec, GenerateLocation location,
                                          fs::path game_dir) {
      return fake_generate(seen, generated, std::move(spec), std::move(location),
                           std::move(game_dir));
    };
    s.install_files = [seen = seen, install_error](const HttpClient&, const InstanceMetadata&,
                                                   const InstallFilesRequest& request,
                                                   const TaskReporter&, const EventSender&) {
      return fake_install(seen, install_error, request);
    };
    s.java = [seen = seen, java_error](HttpClient, const InstanceMetadata&, fs::path, TaskReporter,
                                       std::optional<std::string> saved, JavaStepPlaces) {
      return fake_java(seen, java_error, std::move(saved));
    };
    return s;
  }

  static Task<Result<GeneratedInstance, GenerateError>> fake_generate(
      std::shared_ptr<Seen> seen, std::optional<GeneratedInstance> generated, GenerateSpec spec,
      GenerateLocation location, fs::path game_dir) {
    {
      std::lock_guard lock(seen->mutex);
      seen->specs.push_back(std::move(spec));
      seen->locations.push_back(location);
      seen->game_dirs.push_back(std::move(game_dir));
    }
    if (!generated) co_return Err(GenerateError(GenerateError::VanillaVersionNotFound{}));
    co_return std::move(*generated);
  }
  static Task<Result<void, GeneralError>> fake_install(std::shared_ptr<Seen> seen,
                                                       std::optional<std::string> error,
                                                       InstallFilesRequest request) {
    std::string meta = read(instance_meta_path(resolve_rel(request.root, request.instance_path)));
    {
      std::lock_guard lock(seen->mutex);
      seen->installs.push_back(std::move(request));
      seen->meta_at_install.push_back(std::move(meta));
    }
    if (error) co_return Err(general_error_msg(*error));
    co_return Result<void, GeneralError>{};
  }
  static Task<Result<LaunchPreparation, GeneralError>> fake_java(std::shared_ptr<Seen> seen,
                                                                 std::optional<std::string> error,
                                                                 std::optional<std::string> saved) {
    {
      std::lock_guard lock(seen->mutex);
      ++seen->java_calls;
    }
    // A new instance has no saved Java path.
    if (saved) co_return Err(general_error_msg("a saved Java path was passed"));
    if (error) co_return Err(general_error_msg(*error));
    co_return LaunchPreparation{"17.0.15", "/usr/bin/java"};
  }

  std::vector<job_event::JavaResolved> java_reports() {
    std::vector<job_event::JavaResolved> out;
    for (auto p = jobs.second.try_receive(); p.value; p = jobs.second.try_receive()) {
      if (auto* j = std::get_if<job_event::JavaResolved>(&*p.value)) out.push_back(std::move(*j));
    }
    return out;
  }
};

TEST(CreateLocalInstanceTest, OutcomeOfEachWayItCanEnd) {
  struct Case {
    std::string name;
    bool generation_fails;
    std::optional<std::string> install_error;
    std::optional<std::string> java_error;
    // The failure message; none for success.
    std::optional<std::string> message;
    bool meta_written;
  };
  const Case cases[] = {
      {"generation fails", true, std::nullopt, std::nullopt,
       "requested minecraft version does not exist in vanilla manifest", false},
      {"the file step fails", false, "sync failed", std::nullopt, "sync failed", true},
      {"the Java step fails", false, std::nullopt, "no Java versions available",
       "no Java versions available", true},
      {"both fail: the file step's message", false, "sync failed", "no Java versions available",
       "sync failed", true},
      {"success", false, std::nullopt, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Creation w;
    // One copy, so the file step shows more than its check.
    write(w.dir / "src/options.txt", "lang:en");
    GeneratedInstance generated;
    generated.metadata = metadata_of("pack");
    generated.copy_tasks.push_back(
        {w.dir / "src/options.txt", w.instance() / "minecraft/options.txt"});
    TaskReporter tasks = w.job.tasks;

    auto outcome = block_on(create_local_instance(
        w.job, w.steps(c.generation_fails ? std::nullopt : std::optional(generated),
                       c.install_error, c.java_error)));
    // The report, when there is one, is queued before the outcome returns.
    auto reports = w.java_reports();

    EXPECT_TRUE(fs::is_directory(w.instance()));
    EXPECT_EQ(fs::exists(instance_meta_path(w.instance())), c.meta_written);
    EXPECT_EQ(w.seen->java_calls, c.generation_fails ? 0 : 1);
    if (c.message) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(fmt::format("{:#}", outcome.error()), *c.message);
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_TRUE(outcome) << outcome.error().display();
      EXPECT_EQ(outcome->instance.handle.text(), kHandle);
      EXPECT_EQ(outcome->instance.id, "pack");
      EXPECT_FALSE(outcome->instance.source);
      EXPECT_FALSE(outcome->instance.last_synced_sha1);
      EXPECT_EQ(outcome->instance.state, LocalInstanceState::Installed);
      EXPECT_EQ(outcome->launch.path, "/usr/bin/java");
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].key, kHandle);
      EXPECT_EQ(reports[0].path, "/usr/bin/java");
    }
    if (c.generation_fails) {
      EXPECT_EQ(task_rows(tasks),
                std::vector<std::string>{"Generating instance metadata (open 0/0)"});
      continue;
    }
    EXPECT_EQ(read(w.instance() / "minecraft/options.txt"), "lang:en");
    EXPECT_EQ(task_rows(tasks), (std::vector<std::string>{
                                    "Generating instance metadata (done 0/0)",
                                    "Checking install files (done 0/0)",
                                    "Copying files (done 1/1)",
                                }));
    // The install flow ran over the instance in "sync" mode, after meta.json.
    ASSERT_EQ(w.seen->installs.size(), 1u);
    const InstallFilesRequest& install = w.seen->installs[0];
    EXPECT_EQ(install.root, w.dir.path());
    EXPECT_EQ(install.instance_path, "instances/pack");
    EXPECT_FALSE(install.launch);
    EXPECT_FALSE(install.force);
    EXPECT_TRUE(install.previous_mod_entries.empty());
    EXPECT_TRUE(install.optional_set_states.empty());
    auto stored = parse_instance_metadata_json(w.seen->meta_at_install[0]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, generated.metadata);
  }
}

TEST(CreateLocalInstanceTest, TheGeneratorGetsTheTrimmedRequest) {
  struct Case {
    LoaderKind loader;
    std::string game_version;
    std::optional<std::string> loader_version;
    std::string expected_game;
    std::optional<std::string> expected_loader;
  };
  const Case cases[] = {
      {LoaderKind::Forge, "  1.20.1\t", " 47.2.0 ", "1.20.1", "47.2.0"},
      {LoaderKind::Fabric, "1.20.1", "   ", "1.20.1", std::nullopt},
      // The generator decides what a vanilla loader version means.
      {LoaderKind::Vanilla, "1.20.1", "0.15.0", "1.20.1", "0.15.0"},
      {LoaderKind::Vanilla, "   ", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game_version);
    Creation w;
    w.job.loader = c.loader;
    w.job.game_version = c.game_version;
    w.job.loader_version = c.loader_version;
    w.job.endpoints.version_manifest = *Url::parse("http://127.0.0.1:9/manifest.json");
    (void)block_on(create_local_instance(w.job, w.steps(std::nullopt)));
    ASSERT_EQ(w.seen->specs.size(), 1u);
    const GenerateSpec& spec = w.seen->specs[0];
    EXPECT_EQ(spec.id, "pack");
    EXPECT_EQ(spec.minecraft_version, c.expected_game);
    EXPECT_EQ(spec.loader, c.loader);
    EXPECT_EQ(spec.loader_version, c.expected_loader);
    EXPECT_FALSE(spec.source_root);
    EXPECT_FALSE(spec.auth_backend);
    EXPECT_FALSE(spec.publish);
    EXPECT_TRUE(spec.content_rules.empty());
    EXPECT_EQ(spec.endpoints.version_manifest, w.job.endpoints.version_manifest);
    EXPECT_EQ(w.seen->locations[0].data_dir, w.dir.path());
    EXPECT_EQ(w.seen->locations[0].instance_path, "instances/pack");
    EXPECT_EQ(w.seen->game_dirs[0], w.dir.path());
  }
}

TEST(CreateLocalInstanceTest, ARetryFindsItsDirectoryAndADirectoryThatCannotBeMadeFails) {
  Creation w;
  write(w.instance() / "leftover.txt", "from the first run");
  GeneratedInstance generated;
  generated.metadata = metadata_of("pack");
  auto again = block_on(create_local_instance(w.job, w.steps(generated)));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(read(w.instance() / "leftover.txt"), "from the first run");

  // "instances" is a file: nothing can go below it.
  Creation blocked;
  write(blocked.dir / "instances", "not a directory");
  auto failed = block_on(create_local_instance(blocked.job, blocked.steps(generated)));
  ASSERT_FALSE(failed);
  const std::string prefix =
      "failed to create instance directory " + (blocked.dir / "instances/pack").string() + ": ";
  EXPECT_TRUE(fmt::format("{:#}", failed.error()).starts_with(prefix)) << failed.error().display();
  EXPECT_TRUE(blocked.seen->specs.empty());
  EXPECT_TRUE(task_rows(blocked.job.tasks).empty());
  EXPECT_TRUE(blocked.java_reports().empty());
}

// ---- The file step over real files ----

TEST(LocalCreateStepTest, StagesRunInOrderAndTheFirstFailureEndsTheStep) {
  testing::HttpTestServer server;
  const std::string body = "library bytes";
  server.serve_file("/lib.jar", body);
  struct Case {
    std::string name;
    // Files the check names: present already, missing with a size, missing
    // without one, or missing from the server.
    bool present;
    bool sized_missing;
    bool unsized_missing;
    bool unserved;
    bool copy;
    bool copy_from_directory;
    bool meta_blocked;
    std::optional<std::string> error_prefix;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"everything present, no copies",
       true,
       false,
       false,
       false,
       false,
       false,
       false,
       std::nullopt,
       {"Checking install files (done 1/1)"}},
      {"a sized download and a copy",
       true,
       true,
       false,
       false,
       true,
       false,
       false,
       std::nullopt,
       {"Checking install files (done 1/1)",
        "Downloading install files (done " + std::to_string(body.size()) + "/" +
            std::to_string(body.size()) + " bytes)",
        "Copying files (done 1/1)"}},
      {"one download without a size counts files",
       false,
       true,
       true,
       false,
       false,
       false,
       false,
       std::nullopt,
       {"Checking install files (done 0/0)", "Downloading install files (done 2/2)"}},
      {"a download that fails",
       false,
       false,
       false,
       true,
       true,
       false,
       false,
       "download failed: ",
       {"Checking install files (done 0/0)", "Downloading install files (open 0/1)"}},
      {"a copy from a directory",
       false,
       false,
       false,
       false,
       true,
       true,
       false,
       "one or more file copy operations failed: Source path is not a file: ",
       {"Checking install files (done 0/0)", "Copying files (done 0/1)"}},
      {"meta.json cannot be written",
       false,
       false,
       false,
       false,
       false,
       false,
       true,
       "failed to write instance metadata JSON file: ",
       {"Checking install files (done 0/0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Creation w;
    std::vector<FileCheckTask> checks;
    if (c.present) {
      write(w.dir / "libraries/present.jar", body);
      checks.push_back({body.size(), server.url_of("/present.jar"), w.dir / "libraries/present.jar",
                        sha1_hex_of(body)});
    }
    if (c.sized_missing) {
      checks.push_back({body.size(), server.url_of("/lib.jar"), w.dir / "libraries/sized.jar",
                        sha1_hex_of(body)});
    }
    if (c.unsized_missing) {
      checks.push_back(
          {std::nullopt, server.url_of("/lib.jar"), w.dir / "libraries/unsized.jar", std::nullopt});
    }
    if (c.unserved) {
      checks.push_back(
          {std::nullopt, server.url_of("/gone.jar"), w.dir / "gone.jar", std::nullopt});
    }
    std::vector<CopyTask> copies;
    if (c.copy) {
      fs::path source = w.dir / "src/options.txt";
      if (c.copy_from_directory) {
        fs::create_directories(source);
      } else {
        write(source, "lang:en");
      }
      copies.push_back({source, w.instance() / "minecraft/options.txt"});
    }
    if (c.meta_blocked) fs::create_directories(instance_meta_path(w.instance()));
    const InstanceMetadata metadata = metadata_of("pack");
    testing::LogCapture logs(LogLevel::Info);
    auto steps = w.steps(std::nullopt);
    auto result =
        block_on(local_create_step(checks, copies, w.job.tasks, "pack", w.dir.path(), metadata,
                                   GenerateLocation{w.dir.path(), "instances/pack"}, HttpClient(),
                                   w.ui.first, steps.install_files));

    EXPECT_EQ(task_rows(w.job.tasks), c.rows);
    if (c.error_prefix) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(fmt::format("{:#}", result.error()).starts_with(*c.error_prefix))
          << fmt::format("{:#}", result.error());
      EXPECT_TRUE(w.seen->installs.empty());
      if (!c.meta_blocked) {
        EXPECT_FALSE(fs::exists(instance_meta_path(w.instance())));
      }
      continue;
    }
    ASSERT_TRUE(result) << fmt::format("{:#}", result.error());
    if (c.sized_missing) {
      EXPECT_EQ(read(w.dir / "libraries/sized.jar"), body);
    }
    if (c.copy) {
      EXPECT_EQ(read(w.instance() / "minecraft/options.txt"), "lang:en");
    }
    // meta.json, compact, was in place before the install flow ran.
    ASSERT_EQ(w.seen->meta_at_install.size(), 1u);
    EXPECT_EQ(w.seen->meta_at_install[0], *ser_instance_metadata(metadata));
    EXPECT_EQ(w.seen->meta_at_install[0].find('\n'), std::string::npos);

    const size_t needed = c.sized_missing + c.unsized_missing;
    std::vector<std::string> expected_logs = {
        "local create for instance 'pack': " + std::to_string(checks.size()) + " check task(s)"};
    EXPECT_EQ(logs.messages(kLocalLogTarget), expected_logs);
    std::vector<std::string> file_logs = {"local create for instance 'pack': checked " +
                                          std::to_string(checks.size()) + " file(s), " +
                                          std::to_string(needed) + " need download"};
    if (c.copy) file_logs.push_back("local create for instance 'pack': 1 copy task(s)");
    EXPECT_EQ(logs.messages("utils::files"), file_logs);
  }
}

}  // namespace
}  // namespace korvel
