/*
 * Checks DeleteAllData against real temporary directories, with fake handlers and jobs behind the
 * harness. The cases are a missing marker file, an operation in progress, and a full wipe while a
 * sign-in is pending. Each sends the command, then looks at the notices, the files left on disk
 * and the handlers' restarted flag.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "backend/inline_commands.hpp"
#include "backend/launcher_settings.hpp"
#include "instance/instance_user_settings.hpp"
#include "instance/manifest.hpp"
#include "testing/backend/command_test.hpp"
#include "testing/log_capture.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace testing::command_test;

class DataCommandsTest : public testing::BackendTest {};

TEST_F(DataCommandsTest, DeleteAllDataNeedsTheMarker) {
  add_alpha();
  start();
  // Without this file the directory no longer passes for launcher data, so the command must refuse
  // before it touches anything.
  fs::remove(data() / "data_format");
  auto events = run(bc::DeleteAllData{});
  EXPECT_EQ(notice_texts(events),
            std::vector<std::string>{
                fmt::format("Failed to delete launcher data: {} does not look like a launcher "
                            "data directory",
                            path_display(data()))});
  // The refusal sends its notice and no new state, since nothing in the state has changed.
  EXPECT_EQ(publications(events), 0u);
  EXPECT_TRUE(fs::exists(alpha() / "local_instance.json"));
  EXPECT_TRUE(fs::exists(data() / "settings.json"));
  EXPECT_FALSE(harness_->handlers->restarted);
}

TEST_F(DataCommandsTest, DeleteAllDataWaitsForRunningOperations) {
  // Each round has its own directory and harness, so the operation left running in one cannot
  // affect the next.
  for (bool launch : {false, true}) {
    TempDir dir;
    BackendHarness h(dir.path());
    write_text(dir.path() / "data_format", "1\n");
    // The hooks replace real jobs: they mark an operation as running and nothing ends it, so
    // DeleteAllData is sure to meet one in progress.
    h.handlers->install_hook = [](LoopContext& ctx, const bc::Install& cmd) {
      ctx.state.ops[cmd.instance].running.emplace().kind = RunningOpKind::Install;
    };
    h.handlers->launch_hook = [](LoopContext& ctx, const std::string& instance) {
      ctx.state.ops[instance].running.emplace().kind = RunningOpKind::Launch;
    };
    h.start();
    h.settle();
    if (launch) {
      h.send(bc::Launch{std::nullopt, std::string(kHandle)});
    } else {
      h.send(bc::Install{std::string(kHandle), InstallMode::InstallThenLaunch, false});
    }
    // Drains the events of the install or launch, so the count below covers DeleteAllData alone.
    h.settle();
    h.send(bc::DeleteAllData{});
    auto events = h.settle();
    ASSERT_EQ(events.size(), 1u) << launch;
    auto* notice = std::get_if<backend_event::Notice>(&events[0]);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(*notice->message, "Stop running games and installs before deleting launcher data.");
    EXPECT_EQ(notice->severity, NotificationSeverity::Warning);
    EXPECT_TRUE(fs::exists(dir.path() / "settings.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "data_format"));
    EXPECT_FALSE(h.handlers->restarted);
  }
}

TEST_F(DataCommandsTest, DeleteAllDataKeepsOnlyLogsAndTheLockAndRestarts) {
  add_alpha();
  // The running launcher's hold on the directory.
  write_text(data() / "launcher.lock", "4242\n");
  TempDir outside;
  write_text(outside.path() / "keep.txt", "not ours");
  write_text(data() / "Logs" / "x", "y");  // only "logs" itself is kept
  write_text(data() / "some_work_dir" / "part", "z");
  write_text(data() / "logs" / "launcher.log", "kept");
  fs::create_directory_symlink(outside.path(), data() / "linked");
  // The test shares these flags with the fake jobs, so it can still read them after the state has
  // let the jobs go.
  auto job = std::make_shared<testing::FakeJob::Flags>();
  auto cancel = std::make_shared<testing::FakeJob::Flags>();
  // The harness is built again once the files are in place, so the launcher starts on the prepared
  // directory.
  harness_ = std::make_unique<BackendHarness>(data());
  harness_->handlers->add_account_hook = [job, cancel](LoopContext& ctx,
                                                       const AuthProviderConfig&) {
    ctx.state.auth_job = std::make_shared<testing::FakeJob>(job);
    ctx.state.auth_cancel = std::make_shared<testing::FakeJob>(cancel);
  };
  harness_->start();
  harness_->settle();
  run(bc::AddAccount{AuthProviderConfig::microsoft()});

  testing::LogCapture logs;
  auto events = run(bc::DeleteAllData{});
  EXPECT_TRUE(notice_texts(events).empty());
  EXPECT_TRUE(harness_->handlers->restarted);
  // The sign-in for a new account is stopped, not waited for.
  EXPECT_EQ(job->aborts, 1);
  EXPECT_EQ(cancel->aborts, 1);
  EXPECT_TRUE(job->released && cancel->released);
  EXPECT_TRUE(logs.contains(fmt::format("Deleting all launcher data in {}", path_display(data()))));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(data())) left.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"launcher.lock", "logs"}));
  EXPECT_EQ(read_text(data() / "logs" / "launcher.log"), "kept");
  EXPECT_EQ(read_text(data() / "launcher.lock"), "4242\n");
  // A link is removed, never followed.
  EXPECT_EQ(read_text(outside.path() / "keep.txt"), "not ours");
}

}  // namespace
}  // namespace korvel
