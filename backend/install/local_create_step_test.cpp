// The local creation's file step over real files and a loopback server.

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

// Each case turns its flags into file checks and copies, runs the step with the fixture's fake
// install flow, and compares the progress rows, the error or the files made, what the install flow
// saw, and the log lines. The order under test is check, download, copy, meta.json, install flow.
TEST(LocalCreateStepTest, StagesRunInOrderAndTheFirstFailureEndsTheStep) {
  testing::HttpTestServer server;
  // These 13 bytes are the present file's content, the answer for /lib.jar and the source of the
  // expected SHA-1. The byte row of the sized download therefore ends at 13/13.
  const std::string body = "library bytes";
  server.serve_file("/lib.jar", body);
  struct Case {
    std::string name;
    // Files the check names: present already, missing with a size, missing
    // without one, or missing from the server.
    bool present;
    bool sized_missing;
    // One missing file without a size is enough to make the download row count files: with the
    // sized one beside it, the row ends at 2/2 and not in bytes.
    bool unsized_missing;
    bool unserved;
    bool copy;
    bool copy_from_directory;
    bool meta_blocked;
    // Only the start of the message is compared, as the rest varies with paths or system text.
    // None means the step must succeed.
    std::optional<std::string> error_prefix;
    std::vector<std::string> rows;
  };
  // The check row counts files found on disk, not checks: in the sized case two checks go in, one
  // file is missing, and the row ends at 1/1. With nothing on disk it is 0/0.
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
      // Size and hash match, so nothing may be fetched. The server has no /present.jar, so a
      // needless download would fail the case.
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
      // Nothing is served under this name, so the download fails. The case also asks for a copy,
      // and the absent copy row shows that the next stage did not start.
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
    // A directory where meta.json belongs makes its write fail once the earlier stages have
    // passed.
    if (c.meta_blocked) fs::create_directories(instance_meta_path(w.instance()));
    const InstanceMetadata metadata = metadata_of("pack");
    testing::LogCapture logs(LogLevel::Info);
    auto steps = w.steps(std::nullopt);
    auto result =
        block_on(local_create_step(checks, copies, w.job.tasks, "pack", w.dir.path(), metadata,
                                   GenerateLocation{w.dir.path(), "instances/pack"}, HttpClient(),
                                   w.ui.first, steps.install_files));

    // Compared before success and failure part ways, so a failed step must also leave exactly
    // these rows.
    EXPECT_EQ(task_rows(w.job.tasks), c.rows);
    if (c.error_prefix) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(fmt::format("{:#}", result.error()).starts_with(*c.error_prefix))
          << fmt::format("{:#}", result.error());
      EXPECT_TRUE(w.seen->installs.empty());
      // The blocked case has put a directory at this path itself, so only the other failures can
      // show that meta.json was not written.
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
    // The fake install flow notes the content of meta.json when it is called, so this proves the
    // order of the two and not just that the file exists in the end.
    EXPECT_EQ(w.seen->meta_at_install[0], *ser_instance_metadata(metadata));
    EXPECT_EQ(w.seen->meta_at_install[0].find('\n'), std::string::npos);

    // The flags add up as 0 or 1: the case with both missing files needs 2 downloads. The unserved
    // file is left out because its case has ended above.
    const size_t needed = c.sized_missing + c.unsized_missing;
    std::vector<std::string> expected_logs = {
        "local create for instance 'pack': " + std::to_string(checks.size()) + " check task(s)"};
    EXPECT_EQ(logs.messages(kLocalLogTarget), expected_logs);
    std::vector<std::string> file_logs = {"local create for instance 'pack': checked " +
                                          std::to_string(checks.size()) + " file(s), " +
                                          std::to_string(needed) + " need download"};
    // The copy line is expected only when there is something to copy; an empty list logs nothing.
    if (c.copy) file_logs.push_back("local create for instance 'pack': 1 copy task(s)");
    EXPECT_EQ(logs.messages("utils::files"), file_logs);
  }
}

}  // namespace
}  // namespace korvel
