// The loader installer's process: two runs on one directory, a run given up
// while the installer works, and an installer that falls silent. Its
// downloads and outcomes are in forge_installer_test.cpp.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.hpp"
#include "testing/forge_installer_harness.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::forge_installer::error_text;
using testing::forge_installer::Harness;
using testing::forge_installer::kForgeJarPath;
using testing::forge_installer::Props;

TEST(ForgeInstallerTest, ConcurrentRunsOnOneDirectoryInstallOnce) {
  SKIP_WITHOUT_FAKE_INSTALLER();
  Harness h;
  h.serve(kForgeJarPath, {{"sleep_ms", "300"}});
  asio::io_context io;
  std::vector<Result<std::string, ForgeInstallError>> results;
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(io, h.run(),
                   [&](std::exception_ptr e, Result<std::string, ForgeInstallError> r) {
                     ASSERT_FALSE(e);
                     results.push_back(std::move(r));
                   });
  }
  io.run();
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) EXPECT_EQ(error_text(r), "ok: fake-1.0");
  EXPECT_EQ(h.server.request_count(kForgeJarPath), 1u);
  EXPECT_EQ(h.child_runs(), 1u);
}

bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  return !stat;
}

TEST(ForgeInstallerTest, AbandonedRunKillsTheInstaller) {
  SKIP_WITHOUT_FAKE_INSTALLER();
  Harness h;
  using namespace asio::experimental::awaitable_operators;
  h.serve(kForgeJarPath, {{"sleep_ms", "60000"}});
  const fs::path runs = h.work_dir() / "runs.log";
  // Gives up once the installer has started.
  auto started = [&]() -> Task<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int i = 0; i < 600 && !fs::exists(runs); ++i) {
      timer.expires_after(std::chrono::milliseconds(50));
      co_await timer.async_wait(asio::use_awaitable);
    }
  };
  auto outcome = block_on([&]() -> Task<bool> {
    auto r = co_await (h.run() || started());
    co_return r.index() == 1;
  }());
  ASSERT_TRUE(outcome) << "the installer run ended first";
  // The java child is the only process of its group; find it by its cwd.
  EXPECT_TRUE(fs::exists(runs));
  // The installer recorded its process id when it started.
  const std::string record = read_text(h.work_dir() / "pid");
  ASSERT_FALSE(record.empty());
  const pid_t child = std::stoi(record);
  for (int i = 0; i < 100 && !process_gone(child); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(process_gone(child)) << "installer " << child << " still there";
  EXPECT_FALSE(fs::exists(h.work_dir() / "forge.lock"));
}

// The installer is ended by its silence, not by the length of its run: one
// that stops printing is killed once the limit has passed, one that keeps
// printing runs on past it.
TEST(ForgeInstallerTest, OnlyASilentInstallerIsKilled) {
  SKIP_WITHOUT_FAKE_INSTALLER();
  EXPECT_EQ(ForgeInstallerHost{}.silence_limit, std::chrono::minutes(10));
  using namespace std::chrono_literals;
  // Longer than a JVM takes to start on a loaded machine: the silence
  // counts from the start, before the installer's first line.
  constexpr auto kSilence = 2500ms;
  struct Case {
    std::string name;
    Props props;
    bool killed;
  };
  const Case cases[] = {
      {"prints, then goes silent",
       {{"ticks", "3"}, {"tick_ms", "20"}, {"sleep_ms", "60000"}},
       true},
      {"prints all along, for more than three times the silence",
       {{"ticks", "50"}, {"tick_ms", "160"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.host.silence_limit = kSilence;
    h.serve(kForgeJarPath, c.props);
    const auto started = std::chrono::steady_clock::now();
    auto r = block_on(h.run());
    const auto took = std::chrono::steady_clock::now() - started;
    if (!c.killed) {
      EXPECT_EQ(error_text(r), "ok: fake-1.0");
      EXPECT_GT(took, 3 * kSilence);
      EXPECT_TRUE(fs::exists(h.work_dir() / "forge.lock"));
      continue;
    }
    EXPECT_EQ(error_text(r),
              "failed while running Forge installer command: failed to execute Forge installer "
              "command: killed after no output for 2500 ms");
    EXPECT_GE(took, kSilence);
    EXPECT_LT(took, 30s);
    EXPECT_FALSE(fs::exists(h.work_dir() / "forge.lock"));
    const std::string record = read_text(h.work_dir() / "pid");
    ASSERT_FALSE(record.empty());
    const pid_t child = std::stoi(record);
    for (int i = 0; i < 100 && !process_gone(child); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(process_gone(child)) << "installer " << child << " still there";
  }
}

}  // namespace
}  // namespace korvel
