// The local creation with its generator, install flow and Java step
// replaced: how it ends each way, what the generator is given, a retry.

#include "backend/install/local_create.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/backend/local_create_fixture.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace testing::local_create;

// The fixture's fakes fail or succeed as each case says, and the test follows what is left behind:
// the instance directory, meta.json, the progress rows and the Java report. After a good
// generation the file step and the Java step both run, and either one's error fails the creation.
TEST(CreateLocalInstanceTest, OutcomeOfEachWayItCanEnd) {
  struct Case {
    std::string name;
    // Passed on as a missing generated instance, which makes the fake generator return its error.
    bool generation_fails;
    std::optional<std::string> install_error;
    std::optional<std::string> java_error;
    // The failure message; none for success.
    std::optional<std::string> message;
    // False only when generation fails. The file step writes meta.json before the install flow
    // starts, so a failed sync leaves it on disk.
    bool meta_written;
  };
  // When both steps fail, one message has to win: "sync failed" is expected and the Java step's
  // text is dropped.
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
    // Taken before the job runs and read after it: a copy of the reporter shows the rows the job
    // adds through its own.
    TaskReporter tasks = w.job.tasks;

    auto outcome = block_on(create_local_instance(
        w.job, w.steps(c.generation_fails ? std::nullopt : std::optional(generated),
                       c.install_error, c.java_error)));
    // The report, when there is one, is queued before the outcome returns.
    auto reports = w.java_reports();

    // The directory is made before the generator runs and is not cleaned up on failure, so it is
    // there in every case.
    EXPECT_TRUE(fs::is_directory(w.instance()));
    EXPECT_EQ(fs::exists(instance_meta_path(w.instance())), c.meta_written);
    // The Java step is called once even when the file step fails; only a failed generation keeps
    // it from starting.
    EXPECT_EQ(w.seen->java_calls, c.generation_fails ? 0 : 1);
    if (c.message) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(fmt::format("{:#}", outcome.error()), *c.message);
      // This includes the case where only the file step fails: Java was found there, yet no report
      // may go out for a creation that did not succeed.
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_TRUE(outcome) << outcome.error().display();
      EXPECT_EQ(outcome->instance.handle.text(), kHandle);
      EXPECT_EQ(outcome->instance.id, "pack");
      EXPECT_FALSE(outcome->instance.source);
      EXPECT_FALSE(outcome->instance.last_synced_sha1);
      EXPECT_EQ(outcome->instance.state, LocalInstanceState::Installed);
      EXPECT_EQ(outcome->launch.path, "/usr/bin/java");
      // Exactly one report, under the instance's handle and with the same path as the launch
      // preparation in the outcome.
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].key, kHandle);
      EXPECT_EQ(reports[0].path, "/usr/bin/java");
    }
    // The generator's row stays open at 0/0 after its error, and no row of a later step may follow
    // it.
    if (c.generation_fails) {
      EXPECT_EQ(task_rows(tasks),
                std::vector<std::string>{"Generating instance metadata (open 0/0)"});
      continue;
    }
    // These hold for the failing cases too, because the copy is finished before the install flow
    // or the Java step can report an error. The check row is 0/0 as the generated instance carries
    // no checks.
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
    // Parsed back and compared by value, so this test does not depend on how the JSON is laid out.
    auto stored = parse_instance_metadata_json(w.seen->meta_at_install[0]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, generated.metadata);
  }
}

// The fake generator records the specification, location and game directory it is handed, and the
// test compares them with the job. Versions must arrive without surrounding blanks, and the fields
// a local creation has no use for must be unset or empty.
TEST(CreateLocalInstanceTest, TheGeneratorGetsTheTrimmedRequest) {
  struct Case {
    LoaderKind loader;
    std::string game_version;
    std::optional<std::string> loader_version;
    std::string expected_game;
    std::optional<std::string> expected_loader;
  };
  // A loader version of blanks only becomes none, while a blank game version becomes an empty
  // string and still reaches the generator, so the creation does not reject it beforehand.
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
    // The address only has to arrive unchanged in the specification; the fake generator does not
    // fetch it.
    w.job.endpoints.version_manifest = *Url::parse("http://127.0.0.1:9/manifest.json");
    (void)block_on(create_local_instance(w.job, w.steps(std::nullopt)));
    // The fake generator fails here, as it has no instance to return, so the outcome is ignored.
    // The request was recorded all the same.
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
    // The data directory is handed over twice, as the base of the location and as the game
    // directory; the instance path stays relative to it.
    EXPECT_EQ(w.seen->locations[0].data_dir, w.dir.path());
    EXPECT_EQ(w.seen->locations[0].instance_path, "instances/pack");
    EXPECT_EQ(w.seen->game_dirs[0], w.dir.path());
  }
}

// The first half runs a creation over a directory that already has content, the second over a path
// where no directory can be made.
TEST(CreateLocalInstanceTest, ARetryFindsItsDirectoryAndADirectoryThatCannotBeMadeFails) {
  Creation w;
  // Must survive the run: a creation accepts an existing instance directory and does not empty it
  // first.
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
  // The system's own text follows the colon, so only the part before it is compared.
  const std::string prefix =
      "failed to create instance directory " + (blocked.dir / "instances/pack").string() + ": ";
  EXPECT_TRUE(fmt::format("{:#}", failed.error()).starts_with(prefix)) << failed.error().display();
  // The failure comes before the generator is asked, so there is no specification, no progress row
  // and no Java report.
  EXPECT_TRUE(blocked.seen->specs.empty());
  EXPECT_TRUE(task_rows(blocked.job.tasks).empty());
  EXPECT_TRUE(blocked.java_reports().empty());
}

}  // namespace
}  // namespace korvel
