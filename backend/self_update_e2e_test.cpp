// The self-update of a real program: a small probe built as 0.1.0 and
// 0.2.0 updates itself from a loopback server and starts again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "testing/backend/backend_test_support.hpp"
#include "testing/ed25519_key.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"
#include "utils/platform/file.hpp"
#include "utils/platform/process.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// Spaces and non-ASCII letters show whether the restart passes each argument on whole, without
// splitting or re-encoding it.
const std::vector<std::string> kArgs = {"with space", "Кириллица и пробел", "plain"};

// A newline at the end of the text adds no empty last line, so line counts match what was written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Gives 0 when `stat` fails.
dev_t device_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Each test gets its own directory, server and signing key. "app" holds nothing but the
// executable, so leftovers there can be counted, and "out" collects what the probes write. A test
// publishes an update, runs the old build, then reads the report of whichever build ended up
// running.
class SelfUpdateEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_bytes = read_text(KORVEL_UPDATE_PROBE_OLD);
    new_bytes = read_text(KORVEL_UPDATE_PROBE_NEW);
    // An empty read would make the later comparisons of whole images meaningless, so the test
    // stops here.
    ASSERT_FALSE(old_bytes.empty());
    ASSERT_FALSE(new_bytes.empty());
    fs::create_directories(root / "app");
    fs::create_directories(root / "out");
    fs::copy_file(KORVEL_UPDATE_PROBE_OLD, exe());
    fs::permissions(exe(), fs::perms(0755));
    // The temporary directory on another file system than the executable.
    std::string pattern = "/dev/shm/korvel-update-XXXXXX";
    // `mkdtemp` writes the real name over the X's in the string's own buffer, which is why
    // `pattern` is the path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    // Set before the check below, because `TearDown` runs for a skipped test too and removes the
    // directory by this name.
    tmp = pattern;
    // A rename cannot cross file systems. On a shared one, an update that moved its file straight
    // from the temporary directory would pass unnoticed.
    if (device_of(tmp) == device_of(root.path())) GTEST_SKIP() << "/dev/shm is not separate";
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed cleanup does not fail the test.
    if (!tmp.empty()) fs::remove_all(tmp, ec);
  }

  fs::path exe() const { return root / "app" / "launcher"; }
  fs::path out(std::string_view name) const { return root / "out" / name; }

  // The version offered is 0.2.0 in every test: news to the old build, and "UpToDate" to the new
  // one once it runs. Body and signature are passed separately so that a test can let them
  // disagree.
  void publish(const std::string& body, const std::string& signature) {
    server.serve_file("/launcher/linux/version.txt", "0.2.0\n");
    server.serve_file("/launcher/linux/launcher", body);
    server.serve_file("/launcher/linux/launcher.sig", signature);
  }

  // Starts the old build with the test's arguments and environment; the
  // wait ends when it and whatever it started have closed their output.
  platform::CapturedOutput run_old() {
    platform::ProcessSpec spec;
    spec.program = "/usr/bin/env";
    // `env` takes the leading NAME=value words as variables and runs the first other word, here
    // the executable. The test's own arguments must therefore come after it.
    spec.args = {"TMPDIR=" + tmp.string(), "KORVEL_PROBE_BASE_URL=" + server.url("/launcher"),
                 "KORVEL_PROBE_PUBLIC_KEY=" + key.public_key_hex(),
                 "KORVEL_PROBE_OUT=" + (root / "out").string(), exe().string()};
    spec.args.insert(spec.args.end(), kArgs.begin(), kArgs.end());
    auto run = block_on(platform::run_capture(spec, std::chrono::seconds(120)));
    EXPECT_TRUE(run) << (run ? "" : run.error().display());
    return run ? *run : platform::CapturedOutput{};
  }

  // The report a build writes when its job ends without a restart.
  std::vector<std::string> report(std::string_view version) {
    auto path = out(fmt::format("{}.report", version));
    // Polls for up to 200 × 50 ms, about 10 seconds. It also goes on after a timeout, so callers
    // check the number of lines before they index them.
    for (int i = 0; i < 200 && !fs::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines_of(read_text(path));
  }

  testing::TempDir root{"korvel-update-e2e"};
  fs::path tmp;
  testing::HttpTestServer server;
  testing::Ed25519TestKey key;
  std::string old_bytes, new_bytes;
};

TEST_F(SelfUpdateEndToEndTest, OldBuildReplacesItselfAndStartsTheNewOne) {
  publish(new_bytes, key.sign(new_bytes));
  auto run = run_old();
  EXPECT_EQ(run.status.code, 0) << run.stdout_text << run.stderr_text;

  auto lines = report("0.2.0");
  // Three fixed lines come first: version, open descriptors and outcome. The program's arguments
  // follow from the fourth line, so `begin() + 3` needs at least three.
  ASSERT_GE(lines.size(), 3u) << run.stdout_text << run.stderr_text;
  EXPECT_EQ(lines[0], "0.2.0");
  // Just the standard streams: no socket or file of the old build may leak through the restart.
  EXPECT_EQ(lines[1], "0,1,2");  // descriptors the new build started with
  EXPECT_EQ(lines[2], "UpToDate");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), kArgs);
  // The old build restarted instead of ending its job, so it must have written no report.
  EXPECT_FALSE(fs::exists(out("0.1.0.report")));

  EXPECT_EQ(read_text(exe()), new_bytes);
  EXPECT_EQ(fs::status(exe()).permissions(), fs::perms(0755));
  // One entry, the executable itself: no backup and no half-written copy stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "app"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(tmp));
  auto old_log = lines_of(read_text(out("0.1.0.log")));
  ASSERT_FALSE(old_log.empty());
  EXPECT_TRUE(
      old_log.back().ends_with(" INFO launcher_backend::update - Restarting the launcher "
                               "from " +
                               exe().string()))
      << old_log.back();
}

TEST_F(SelfUpdateEndToEndTest, RefusedUpdatesLeaveTheOldBuildRunning) {
  struct Case {
    const char* name;
    std::string body;
    std::string signature;
    const char* message;
  };
  // Each case fails at a different check. The first signature is a genuine one, but for other
  // bytes; the empty body and the script are signed correctly, so only the later checks on the
  // content can refuse them.
  const Case cases[] = {
      {"bad signature", new_bytes, key.sign(new_bytes + "!"), "update signature does not verify"},
      {"empty", "", key.sign(""), "downloaded update is empty"},
      {"not ELF", "#!/bin/sh\necho updated\n", key.sign("#!/bin/sh\necho updated\n"),
       "downloaded update is not an executable for this system"},
  };
  for (const auto& c : cases) {
    publish(c.body, c.signature);
    // `report` returns as soon as the file exists, so one left from the case before would be read
    // as this case's result.
    fs::remove(out("0.1.0.report"));
    auto run = run_old();
    EXPECT_EQ(run.status.code, 0) << c.name;
    auto lines = report("0.1.0");
    ASSERT_GE(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[2], fmt::format("Failed: {}", c.message)) << c.name;
    // The executable must be byte for byte the old build, which also lets the next case start
    // without copying it again.
    EXPECT_EQ(read_text(exe()), old_bytes) << c.name;
    EXPECT_FALSE(fs::exists(out("0.2.0.report"))) << c.name;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.name;
  }
}

// Another local user who can write to the temporary directory plants the
// update's old fixed name there. A FIFO: it drains what the launcher would
// write and then feeds its own program to whoever reads the name. A link:
// it points at a file of the victim's.
TEST_F(SelfUpdateEndToEndTest, WhatOthersLeaveInTheTemporaryDirectoryIsNeverUsed) {
  // Run by anyone, this script leaves a file "planted" in the output directory, so that file's
  // absence shows it never ran.
  const std::string planted_program = "#!/bin/sh\necho ran > \"$KORVEL_PROBE_OUT/planted\"\n";
  const fs::path planted = tmp / "new_launcher_update";
  const fs::path canary = root / "canary";
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    fs::remove(planted);
    // The link round follows a successful update: its report has to go, and the old build has to
    // be put back over the new one.
    fs::remove(out("0.2.0.report"));
    fs::copy_file(KORVEL_UPDATE_PROBE_OLD, exe(), fs::copy_options::overwrite_existing);
    fs::permissions(exe(), fs::perms(0755));
    testing::write_text(canary, "canary");
    // Ends the helper thread even if nobody ever opens the FIFO, which is the expected outcome.
    std::atomic<bool> stop{false};
    std::thread other;
    if (fifo) {
      // Asserted before the thread starts, since leaving the test with an unjoined thread would
      // end the whole process.
      ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
      other = std::thread([&] {
        auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        // Opened without blocking, a FIFO's read end succeeds at once even with no writer.
        int reader = ::open(planted.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader < 0) return;
        std::string buf(1 << 16, '\0');
        bool drained_some = false;
        while (!stop) {
          // 0 bytes means that no writer has the FIFO open. Before any data that is just "not
          // yet"; after some data it is the end of the writing.
          auto n = ::read(reader, buf.data(), buf.size());
          if (n > 0) {
            drained_some = true;
          } else if (n == 0 && drained_some) {
            break;  // the writer is done
          } else {
            pause();
          }
        }
        ::close(reader);
        while (!stop) {
          // A non-blocking open for writing fails until someone has the FIFO open for reading, so
          // this retries until a reader comes or the test stops it.
          int writer = ::open(planted.c_str(), O_WRONLY | O_NONBLOCK);
          if (writer < 0) {
            pause();
            continue;
          }
          (void)!::write(writer, planted_program.data(), planted_program.size());
          ::close(writer);
          break;
        }
      });
    } else {
      fs::create_symlink(canary, planted);
    }
    publish(new_bytes, key.sign(new_bytes));
    auto run = run_old();
    // Must come before the join, or a helper still polling the FIFO would never return.
    stop = true;
    if (other.joinable()) other.join();

    EXPECT_EQ(run.status.code, 0) << run.stdout_text << run.stderr_text;
    // Compared whole but not printed: the images are megabytes.
    auto installed = read_text(exe());
    // On a mismatch only the size and the first 64 bytes are printed, enough to tell a script from
    // a binary.
    EXPECT_TRUE(installed == new_bytes)
        << installed.size() << " bytes: " << installed.substr(0, 64);
    auto lines = report("0.2.0");
    EXPECT_TRUE(lines.size() >= 3 && lines[2] == "UpToDate") << "no report of the new build";
    EXPECT_FALSE(fs::exists(out("planted")));
    EXPECT_TRUE(read_text(canary) == "canary") << "the link's target was written";
    // `symlink_status` looks at the entry itself and not at a link's target. The planted entry has
    // to be still there and of the same type, neither replaced nor removed.
    EXPECT_EQ(fs::symlink_status(planted).type(),
              fifo ? fs::file_type::fifo : fs::file_type::symlink);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "app"), fs::directory_iterator()), 1);
  }
}

}  // namespace
}  // namespace korvel
