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

class InstanceCommandsTest : public testing::BackendTest {};

TEST_F(InstanceCommandsTest, DeleteInstanceRemovesItsDirectory) {
  add_alpha();
  start();
  auto events = run(bc::DeleteInstance{"local:unknown"});
  EXPECT_EQ(notice_texts(events), std::vector<std::string>{"Instance is not installed locally"});
  testing::LogCapture logs;
  events = run(bc::DeleteInstance{std::string(kHandle)});
  EXPECT_TRUE(notice_texts(events).empty());
  EXPECT_FALSE(fs::exists(alpha()));
  EXPECT_TRUE(logs.contains(fmt::format("Instance deleted: {}", kHandle)));
}

TEST_F(InstanceCommandsTest, BackendsAreAddedOnceAndRemovedWithTheirCache) {
  start();
  auto url = *Url::parse("https://example.org/m.json");
  auto events = run(bc::AddBackend{url});
  EXPECT_EQ(publications(events), 2u);
  EXPECT_EQ(harness_->handlers->refreshed_urls().back(), url.as_str());
  auto before = harness_->handlers->refreshed_urls().size();
  events = run(bc::AddBackend{*Url::parse("https://EXAMPLE.org/m.json")});
  EXPECT_EQ(publications(events), 1u);
  EXPECT_EQ(harness_->handlers->refreshed_urls().size(), before);
  auto saved = parse_launcher_settings(read_text(data() / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->backend_urls.size(), 2u);

  auto cache = catalog_cache_path(data(), url);
  write_text(cache, "[]");
  run(bc::RemoveBackend{url});
  EXPECT_FALSE(fs::exists(cache));
  saved = parse_launcher_settings(read_text(data() / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->backend_urls.size(), 1u);
}

TEST_F(InstanceCommandsTest, LaunchAfterInstallIsKeptOnlyWhileAnInstallRuns) {
  add_alpha();
  harness_ = std::make_unique<BackendHarness>(data());
  harness_->handlers->install_hook = [](LoopContext& ctx, const bc::Install& cmd) {
    ctx.state.ops[cmd.instance].running.emplace().kind = RunningOpKind::Install;
    ctx.state.ops[cmd.instance].launch_after_install = false;
  };
  harness_->start();
  harness_->settle();
  const std::string key(kHandle);
  EXPECT_TRUE(run(bc::SetLaunchAfterInstall{key, true}).empty());

  auto card =
      testing::last_card(run(bc::Install{key, InstallMode::InstallThenLaunch, false}), kHandle);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->launch_after_install, false);
  for (bool flag : {true, false, true}) {
    auto events = run(bc::SetLaunchAfterInstall{key, flag});
    EXPECT_EQ(publications(events), 1u);
    card = testing::last_card(events, kHandle);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->launch_after_install, flag);
  }
  // Another instance has no install under way.
  EXPECT_TRUE(run(bc::SetLaunchAfterInstall{"local:other", true}).empty());
}

}  // namespace
}  // namespace korvel
