#include "utils/platform/url_opener.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/temp_dir.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

// Puts a stand-in `xdg-open` first on PATH that records its arguments and
// its blocked signal mask; restores PATH on drop.
class FakeOpener {
 public:
  FakeOpener() : old_path_(getenv("PATH") ? getenv("PATH") : "") {
    fs::path script = dir_ / "xdg-open";
    std::ofstream(script)
        << "#!/bin/sh\n"
           "out=\""
        << (dir_ / "record").string()
        << "\"\n"
           "printf '%s\\n' \"$#\" \"$1\" > \"$out.tmp\"\n"
           // Read by the shell itself: a child it waits for would see
           // the mask the shell holds while waiting.
           "while read -r line; do case $line in SigBlk:*) "
           "printf '%s\\n' \"$line\" >> \"$out.tmp\";; esac; done < /proc/$$/status\n"
           "mv \"$out.tmp\" \"$out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }

  // The record once the stand-in has written it; empty after 10 s.
  std::string record() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(dir_ / "record");
      if (in) {
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }

 private:
  testing::TempDir dir_{"korvel-opener"};
  std::string old_path_;
};

TEST(UrlOpenerTest, PathIsOneArgumentAndNoSignalStaysBlocked) {
  FakeOpener fake;
  // The launcher's threads run with the termination signals blocked.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto started = open_with_system_handler("/tmp/a folder; rm -rf x");
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(fake.record(), "1\n/tmp/a folder; rm -rf x\nSigBlk:\t0000000000000000\n");
}

TEST(UrlOpenerTest, BrowserTakesOnlyWebAddresses) {
  FakeOpener fake;
  EXPECT_FALSE(open_url_in_browser("file:///etc/passwd"));
  EXPECT_FALSE(open_url_in_browser("-h"));
  ASSERT_TRUE(open_url_in_browser("https://example.test/a?b=c"));
  EXPECT_EQ(fake.record(), "1\nhttps://example.test/a?b=c\nSigBlk:\t0000000000000000\n");
}

TEST(UrlOpenerTest, RelativePathIsRefused) {
  FakeOpener fake;
  auto started = open_with_system_handler("-h");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "not an absolute path: -h");
}

TEST(UrlOpenerTest, MissingHandlerNamesTheReason) {
  std::string old = getenv("PATH") ? getenv("PATH") : "";
  testing::TempDir empty{"korvel-no-opener"};
  setenv("PATH", empty.path().c_str(), 1);
  auto started = open_with_system_handler("/tmp");
  setenv("PATH", old.c_str(), 1);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "No such file or directory");
}

}  // namespace
}  // namespace korvel::platform
