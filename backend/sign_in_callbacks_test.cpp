// The prompt callbacks of a sign-in and of a launch, on channels of their
// own: what each stores and whom it tells, in which order.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/auth_handlers.hpp"
#include "backend/install/launch_sign_in.hpp"

namespace korvel {
namespace {

// What one callbacks object sent, with what it had stored by each send.
struct CallbackRun {
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  std::shared_ptr<StoredPromptCallback> callbacks;
  std::mutex mutex;
  // "ui" or "job" per send, in order, and the stored prompt at each.
  std::vector<std::string> order;
  std::vector<std::optional<AuthPrompt>> stored_at_send;

  explicit CallbackRun(bool launch) {
    if (launch) {
      callbacks = std::make_shared<LaunchAuthCallbacks>("local:pack", 5, ui.first, jobs.first);
    } else {
      callbacks = std::make_shared<AddAccountCallbacks>(ui.first);
    }
    // The notifiers run on the sending thread at each send.
    ui.second.set_notify([this] { note("ui"); });
    jobs.second.set_notify([this] { note("job"); });
    std::lock_guard lock(mutex);
    order.clear();
    stored_at_send.clear();
  }
  ~CallbackRun() {
    ui.second.set_notify(nullptr);
    jobs.second.set_notify(nullptr);
  }
  void note(const char* channel) {
    std::lock_guard lock(mutex);
    order.push_back(channel);
    stored_at_send.push_back(callbacks ? callbacks->current_prompt() : std::nullopt);
  }
  std::vector<BackendEvent> ui_events() {
    std::vector<BackendEvent> out;
    while (auto p = ui.second.try_receive().value) out.push_back(std::move(*p));
    return out;
  }
  std::vector<job_event::AuthPromptInstance> job_events() {
    std::vector<job_event::AuthPromptInstance> out;
    while (auto p = jobs.second.try_receive().value) {
      out.push_back(std::get<job_event::AuthPromptInstance>(*p));
    }
    return out;
  }
};

TEST(SignInCallbacksTest, StoreThePromptBeforeTellingAnyone) {
  const AuthPrompt first = AuthPromptLinkCode{"https://login.example/device", "ABCD"};
  const AuthPrompt second = AuthPromptLink{"https://t.me/korvel_bot?start=1"};
  for (bool launch : {false, true}) {
    SCOPED_TRACE(launch ? "launch" : "add account");
    CallbackRun r(launch);
    auto& cb = *r.callbacks;
    EXPECT_EQ(cb.current_prompt(), std::nullopt);
    EXPECT_EQ(block_on(cb.offline_nickname()), "Player");

    block_on(cb.show_prompt(first));
    block_on(cb.show_prompt(second));
    EXPECT_EQ(cb.current_prompt(), second);
    block_on(cb.clear_prompt());
    EXPECT_EQ(cb.current_prompt(), std::nullopt);

    const AuthTarget target =
        launch ? AuthTarget(AuthTargetInstance{"local:pack"}) : AuthTarget(AuthTargetAddAccount{});
    auto ui = r.ui_events();
    ASSERT_EQ(ui.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      auto* shown = std::get_if<backend_event::AuthPromptReceived>(&ui[i]);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->target, target);
      EXPECT_EQ(shown->prompt, i == 0 ? first : second);
    }
    EXPECT_TRUE(std::holds_alternative<backend_event::AuthPromptCleared>(ui[2]));

    std::lock_guard lock(r.mutex);
    if (launch) {
      // The UI hears first, then the loop, which gets the operation's id.
      EXPECT_EQ(r.order, (std::vector<std::string>{"ui", "job", "ui", "job", "ui", "job"}));
      auto jobs = r.job_events();
      ASSERT_EQ(jobs.size(), 3u);
      EXPECT_EQ(jobs[0].key, "local:pack");
      EXPECT_EQ(jobs[1].key, "local:pack");
      EXPECT_EQ(jobs[2].key, std::nullopt);
      for (const auto& j : jobs) EXPECT_EQ(j.op, 5u);
    } else {
      EXPECT_EQ(r.order, (std::vector<std::string>{"ui", "ui", "ui"}));
      EXPECT_TRUE(r.job_events().empty());
    }
    // Every send saw the prompt the call had stored.
    const std::vector<std::optional<AuthPrompt>> seen =
        launch ? std::vector<std::optional<AuthPrompt>>{first,  first,        second,
                                                        second, std::nullopt, std::nullopt}
               : std::vector<std::optional<AuthPrompt>>{first, second, std::nullopt};
    EXPECT_EQ(r.stored_at_send, seen);
  }
}

TEST(SignInCallbacksTest, ClosedChannelsChangeNothingButTheDelivery) {
  const AuthPrompt prompt = AuthPromptLink{"https://t.me/korvel_bot?start=2"};
  for (bool launch : {false, true}) {
    SCOPED_TRACE(launch ? "launch" : "add account");
    CallbackRun r(launch);
    r.ui.second.close();
    r.jobs.second.close();
    auto& cb = *r.callbacks;
    block_on(cb.show_prompt(prompt));
    EXPECT_EQ(cb.current_prompt(), prompt);
    cb.set_offline_nickname("Alex");
    EXPECT_EQ(block_on(cb.offline_nickname()), "Alex");
    block_on(cb.clear_prompt());
    EXPECT_EQ(cb.current_prompt(), std::nullopt);
  }
  // Clearing what was never shown still tells the UI and the loop.
  CallbackRun r(true);
  block_on(r.callbacks->clear_prompt());
  auto ui = r.ui_events();
  ASSERT_EQ(ui.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<backend_event::AuthPromptCleared>(ui[0]));
  auto jobs = r.job_events();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].key, std::nullopt);
}

}  // namespace
}  // namespace korvel
