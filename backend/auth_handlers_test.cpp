// Adding an account and cancelling a sign-in: the handlers on a running
// backend with the sign-in steps, the launch job and the install flow
// replaced by stand-ins. The add-account job and the prompt callbacks on
// channels of their own are in sign_in_job_test.cpp.

#include <gtest/gtest.h>

#include "backend/account_choice.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/held_jobs.hpp"
#include "testing/backend/pack_state.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

using testing::eventually;
using testing::HeldJobs;
using testing::is;
using testing::last_card;
using testing::notice_texts;
using testing::publications;
namespace bc = backend_command;
namespace be = backend_event;
namespace je = job_event;
using S = InstanceStatusKind;
using Mode = HeldJobs::LaunchMode;

const std::string kKey(testing::kAlphaHandle);
constexpr std::string_view kIgnored =
    "Ignoring add account request: authentication already in progress";

bc::AddAccount microsoft() { return bc::AddAccount{AuthProviderConfig::microsoft()}; }
BackendCommand launch_alpha() { return bc::Launch{std::nullopt, kKey}; }
BackendCommand install_alpha() { return bc::Install{kKey, static_cast<InstallMode>(1)}; }

class SignInHandlersTest : public testing::HeldJobsTest {
 protected:
  testing::BackendHarness& start() { return HeldJobsTest::start(true); }
  // Waits until `n` prompts are shown, then for what they caused.
  std::vector<BackendEvent> prompted(int n) {
    EXPECT_TRUE(eventually([&] { return held->prompts == n; }));
    return harness_->settle();
  }
};

TEST_F(SignInHandlersTest, AnOfflineConfigurationOnlyGetsAHint) {
  for (bool other_running : {false, true}) {
    SCOPED_TRACE(other_running);
    fresh();
    start();
    if (other_running) {
      run(microsoft());
      prompted(1);
    }
    testing::LogCapture logs;
    auto events = run(bc::AddAccount{AuthProviderConfig::offline()});
    ASSERT_EQ(events.size(), 1u);
    auto* notice = std::get_if<be::Notice>(&events[0]);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->severity, NotificationSeverity::Info);
    EXPECT_EQ(*notice->message, "Enter an offline nickname in the instance details");
    EXPECT_TRUE(logs.messages("launcher_backend").empty());
    EXPECT_EQ(held->sign_ins().size(), other_running ? 1u : 0u);
  }
}

TEST_F(SignInHandlersTest, OneSignInAtATimeUntilACancelEndsIt) {
  start();
  // The prompt is all the UI hears of an accepted request.
  auto events = run(microsoft());
  auto later = prompted(1);
  events.insert(events.end(), std::make_move_iterator(later.begin()),
                std::make_move_iterator(later.end()));
  ASSERT_EQ(events.size(), 1u);
  auto* prompt = std::get_if<be::AuthPromptReceived>(&events[0]);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->target, AuthTarget(AuthTargetAddAccount{}));
  EXPECT_EQ(prompt->prompt,
            AuthPrompt(AuthPromptLinkCode{"https://login.example/device", "ABCD-1234"}));

  {
    testing::LogCapture logs;
    EXPECT_TRUE(run(microsoft()).empty());
    EXPECT_EQ(logs.messages("launcher_backend"), std::vector<std::string>{std::string(kIgnored)});
    EXPECT_EQ(held->sign_ins().size(), 1u);
  }

  // The sign-in is abandoned at once; the loop's reaction to its report
  // clears the prompt and lets the next request in.
  harness_->send(bc::CancelAuth{});
  auto cleared =
      harness_->until([](const BackendEvent& e) { return is<be::AuthPromptCleared>(e); });
  ASSERT_FALSE(cleared.empty());
  EXPECT_TRUE(is<be::AuthPromptCleared>(cleared.back()));
  EXPECT_EQ(held->sign_ins_ended, 1);
  EXPECT_TRUE(notice_texts(harness_->settle()).empty());

  testing::LogCapture logs;
  run(microsoft());
  prompted(2);
  EXPECT_EQ(held->sign_ins().size(), 2u);
  EXPECT_TRUE(logs.messages("launcher_backend").empty());
}

TEST_F(SignInHandlersTest, ACancelWithoutASignInEndsTheWaitingOperation) {
  struct Case {
    std::string_view name;
    // What waits for the user; none: nothing does. Made per case, as a
    // copy of the command variant would compile every alternative's copy.
    BackendCommand (*operation)();
    Mode launch_mode;
    S waiting;
    bool cleared;
    bool exited;
    // After the cancel: none when nothing is published.
    std::optional<S> status;
    std::string_view text;
  };
  const Case cases[] = {
      {"launch", &launch_alpha, Mode::Prompt, S::Launching, true, true, S::Message,
       "Authentication cancelled"},
      {"install", &install_alpha, Mode::Hold, S::Installing, true, false, S::Failed,
       "Authentication cancelled"},
      {"game running", &launch_alpha, Mode::PromptThenGame, S::Running, true, false, std::nullopt,
       ""},
      {"nothing", nullptr, Mode::Hold, S::Installed, false, false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    fresh();
    held->launch_mode = c.launch_mode;
    held->install_prompt = true;
    start();
    if (c.operation) {
      reach(c.operation(), c.waiting);
      prompted(1);
    }

    auto events = run(bc::CancelAuth{});
    size_t at = 0;
    if (c.cleared) {
      ASSERT_FALSE(events.empty());
      EXPECT_TRUE(is<be::AuthPromptCleared>(events[at++]));
    }
    if (c.exited) {
      ASSERT_GT(events.size(), at);
      auto* exited = std::get_if<be::InstanceExited>(&events[at++]);
      ASSERT_NE(exited, nullptr);
      EXPECT_EQ(exited->instance_id, kKey);
      EXPECT_EQ(exited->outcome.kind, InstanceExitOutcome::Kind::FailedToLaunch);
      EXPECT_EQ(*exited->outcome.message, c.text);
    }
    if (c.status) {
      EXPECT_EQ(publications(events), 1u);
      auto card = last_card(events, kKey);
      ASSERT_TRUE(card);
      EXPECT_EQ(card->status.kind, *c.status);
      ASSERT_TRUE(card->status.text);
      EXPECT_EQ(*card->status.text, c.text);
    } else {
      EXPECT_EQ(events.size(), at);
    }
    for (const auto& e : events) EXPECT_FALSE(is<be::InstanceExited>(e) && !c.exited);
    // The cancelled operation's job is gone; a running game is left alone.
    const bool launch_ended = c.name == "launch";
    const bool install_ended = c.name == "install";
    if (launch_ended) {
      EXPECT_TRUE(eventually([&] { return held->launches_ended == 1; }));
    }
    if (install_ended) {
      EXPECT_TRUE(eventually([&] { return held->installs_ended == 1; }));
    }
    EXPECT_EQ(held->launches_ended, launch_ended ? 1 : 0);
    EXPECT_EQ(held->installs_ended, install_ended ? 1 : 0);
    // A second cancel finds nothing waiting.
    EXPECT_TRUE(run(bc::CancelAuth{}).empty());
  }
}

TEST_F(SignInHandlersTest, ACancelledInstallNoLongerStartsTheGameWhenTheNextOneEnds) {
  held->install_prompt = true;
  start();
  // Launch after install on, then cancelled while signing in.
  run(bc::Install{kKey, static_cast<InstallMode>(1)});
  prompted(1);
  run(bc::CancelAuth{});
  ASSERT_TRUE(eventually([&] { return held->installs_ended == 1; }));

  // A plain install that succeeds leaves the game alone.
  held->install_prompt = false;
  held->install_answer = installed_alpha();
  reach(bc::Install{kKey, static_cast<InstallMode>(2)}, S::Installed);
  EXPECT_TRUE(harness_->handlers->launch_calls().empty());
  EXPECT_TRUE(held->launches().empty());
  EXPECT_EQ(held->installs().size(), 2u);
}

}  // namespace
}  // namespace korvel
