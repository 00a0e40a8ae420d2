// The launch and stop handlers on a running backend, with the launch job and
// the install flow replaced by stand-ins that record their inputs and hold.

#include <gtest/gtest.h>

#include "instance/instance_user_settings.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/held_jobs.hpp"

namespace korvel {
namespace {

using testing::eventually;
using testing::HeldJobs;
using testing::last_card;
using testing::notice_texts;
using testing::publications;
using testing::write_text;
namespace bc = backend_command;
namespace je = job_event;
using S = InstanceStatusKind;
using Mode = HeldJobs::LaunchMode;

const std::string kKey(testing::kAlphaHandle);

// The choice decides what follows a successful install: the last test shows 1 going on to a launch
// and 0 stopping at the installed state.
bc::Install install(uint8_t choice) { return bc::Install{kKey, static_cast<InstallMode>(choice)}; }
// Names no account, which leaves the choice to the launch handler.
bc::Launch launch(std::string key = kKey) { return bc::Launch{std::nullopt, std::move(key)}; }

// Keeps the order of the events, and gives an empty list when no exit was reported.
std::vector<backend_event::InstanceExited> exits(const std::vector<BackendEvent>& events) {
  std::vector<backend_event::InstanceExited> out;
  for (const auto& e : events) {
    if (auto* x = std::get_if<backend_event::InstanceExited>(&e)) out.push_back(*x);
  }
  return out;
}

class LaunchHandlersTest : public testing::HeldJobsTest {
 protected:
  // Feeds the backend an event as if a job had sent it, and returns what the backend emitted in
  // answer.
  std::vector<BackendEvent> job(JobEvent e) {
    harness_->send_job(std::move(e));
    return harness_->settle();
  }
  // Reads the last card, since one batch may carry several. A missing card fails the test without
  // ending it, and the fallback is a status that no case here expects.
  S status(const std::vector<BackendEvent>& events) {
    auto card = last_card(events, kKey);
    EXPECT_TRUE(card.has_value());
    return card ? card->status.kind : S::Available;
  }
  std::string status_text(const std::vector<BackendEvent>& events) {
    auto card = last_card(events, kKey);
    return card && card->status.text ? *card->status.text : std::string("<none>");
  }
};

TEST_F(LaunchHandlersTest, ABusyInstanceRefusesTheNextOperation) {
  struct Case {
    std::string_view name;
    // What runs first.
    bool install_first;
    Mode launch_mode;
    // The status to reach before the second command, and also the one that must still hold after
    // its refusal.
    S running;
    BackendCommand next;
    std::string_view notice;
  };
  const Case cases[] = {
      {"install, install", true, Mode::Hold, S::Installing, install(2),
       "Install is already running"},
      {"install, launch", true, Mode::Hold, S::Installing, launch(), "Install is already running"},
      {"launch, launch", false, Mode::Hold, S::Launching, launch(),
       "Instance is already launching or running"},
      {"game, launch", false, Mode::StartGame, S::Running, launch(),
       "Instance is already launching or running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    fresh();
    held->launch_mode = c.launch_mode;
    start();
    reach(c.install_first ? BackendCommand(install(2)) : BackendCommand(launch()), c.running);

    auto events = run(c.next);
    EXPECT_EQ(notice_texts(events), std::vector<std::string>{std::string(c.notice)});
    // The notice has to be the first event, ahead of the card that status() reads.
    auto* notice = std::get_if<backend_event::Notice>(&events.front());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->severity, NotificationSeverity::Info);
    EXPECT_EQ(status(events), c.running);
    EXPECT_EQ(held->installs().size(), c.install_first ? 1u : 0u);
    EXPECT_EQ(held->launches().size(), c.install_first ? 0u : 1u);
  }
}

TEST_F(LaunchHandlersTest, ALaunchThatCannotStartStartsNothing) {
  struct Case {
    std::string_view name;
    std::string_view state;
    std::string key;
    // Expected notice texts; an empty list means the command is dropped silently.
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      // A catalog instance that was never installed: dropped without a word.
      {"catalog key", "installed", "remote:http://127.0.0.1:9/m.json#pack", {}},
      {"pending", "pending_remote", kKey, {"Instance is not installed locally"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    fresh();
    // Written before start() so that the backend comes up with the record in the state under test.
    write_text(
        alpha() / "local_instance.json",
        std::string(R"({"handle":")") + kKey + R"(","state":")" + std::string(c.state) + R"("})");
    // A message of an earlier run stays when nothing starts.
    start();
    // Nothing is running at this point, yet the exit code still leaves its message on the card.
    job(je::GameExited{kKey, GameExit{GameExit::Kind::ExitCode, 1, {}}});

    auto events = run(launch(c.key));
    EXPECT_EQ(notice_texts(events), c.notices);
    for (const auto& e : events) {
      if (auto* n = std::get_if<backend_event::Notice>(&e)) {
        EXPECT_EQ(n->severity, NotificationSeverity::Warning);
      }
    }
    // The state is published once even when the handler returns early and says nothing.
    EXPECT_EQ(publications(events), 1u);
    // handle_launch clears the message only after its checks on the record and the account, so a
    // refused launch leaves it in place.
    EXPECT_EQ(status_text(events), "Minecraft exited with code 1");
    EXPECT_TRUE(held->launches().empty());
  }
}

TEST_F(LaunchHandlersTest, AnAcceptedLaunchGetsTheInstanceSettingsAndAnUpdateOfItsOwn) {
  InstanceUserSettings settings;
  settings.xmx_mb = 3072;
  settings.jvm_opts = "-Dkorvel.test=1";
  settings.java_path = "/opt/java17/bin/java";
  settings.use_native_glfw = true;
  settings.jvm_gc_opts = JvmGcPreset::Zgc;
  // The handler loads these settings while it builds the launch request, so they have to be on
  // disk before the launch command.
  write_text(alpha() / "settings.json", write_instance_user_settings(settings));
  held->launch_mode = Mode::Update;
  start();
  job(je::GameExited{kKey, GameExit{GameExit::Kind::ExitCode, 1, {}}});

  // The card loses the last run's message at once, before the job runs.
  auto events = run(launch());
  EXPECT_TRUE(notice_texts(events).empty());
  EXPECT_EQ(publications(events), 1u);
  EXPECT_EQ(status(events), S::Launching);
  EXPECT_EQ(status_text(events), "<none>");

  // The update runs inside the job, after the command has already been answered, so its record has
  // to be waited for. Taking installs()[0] further down relies on this.
  ASSERT_TRUE(eventually([&] { return !held->installs().empty(); }));
  auto launches = held->launches();
  ASSERT_EQ(launches.size(), 1u);
  const auto& l = launches[0];
  EXPECT_EQ(l.key, kKey);
  EXPECT_NE(l.op, 0u);
  EXPECT_FALSE(l.after_install);
  EXPECT_FALSE(l.prepared_java);
  // No account saved: the offline "Player".
  EXPECT_EQ(l.provider, AuthProviderConfig::offline());
  EXPECT_EQ(l.account_name, "Player");
  EXPECT_EQ(l.xmx_mb, settings.xmx_mb);
  EXPECT_EQ(l.jvm_opts, settings.jvm_opts);
  EXPECT_EQ(l.java_path, settings.java_path);
  EXPECT_TRUE(l.use_native_glfw);
  EXPECT_EQ(l.jvm_gc_opts, JvmGcPreset::Zgc);

  // The update: the launch mode of the install flow, no account of its own,
  // reporting into the launch's task list.
  const InstallRequest update = held->installs()[0];
  EXPECT_EQ(update.instance_key, kKey);
  EXPECT_TRUE(update.options.launch);
  EXPECT_FALSE(update.options.force);
  EXPECT_FALSE(update.options.sign_in);
  EXPECT_EQ(update.java_path, settings.java_path);
  // The handler makes one reporter and hands it to the update before moving it into the launch
  // request, so both carry the same operation id.
  EXPECT_EQ(update.tasks.op(), l.op);

  // The message is gone, not hidden behind the launch.
  auto stopped = run(bc::StopInstance{kKey});
  EXPECT_EQ(status(stopped), S::Installed);
  EXPECT_EQ(status_text(stopped), "<none>");
}

TEST_F(LaunchHandlersTest, StopActsByWhatRuns) {
  struct Case {
    std::string_view name;
    std::optional<BackendCommand> first;
    Mode launch_mode;
    S running;
    // How many stop commands are sent in a row; the expectations below describe the state after
    // the last one.
    int stops;
    // After the stops.
    S status;
    bool exited;
    // Kill signals that reached the job. Aborting a launch that has not become a running game
    // sends none.
    int kills;
    bool job_ended;
  };
  const Case cases[] = {
      {"game running", launch(), Mode::StartGame, S::Running, 2, S::Running, false, 1, false},
      {"launching", launch(), Mode::Hold, S::Launching, 1, S::Installed, true, 0, true},
      // Cancel, not stop, ends an install.
      {"installing", install(2), Mode::Hold, S::Installing, 1, S::Installing, false, 0, false},
      {"nothing", std::nullopt, Mode::Hold, S::Installed, 1, S::Installed, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    fresh();
    held->launch_mode = c.launch_mode;
    start();
    if (c.first) reach(*c.first, c.running);
    std::vector<BackendEvent> last;
    for (int i = 0; i < c.stops; ++i) {
      last = run(bc::StopInstance{kKey});
      EXPECT_EQ(publications(last), 1u) << "stop " << i;
      // Of the cases, only the running game is stopped twice; repeating the stop must not produce
      // an exit event.
      if (i > 0) {
        EXPECT_TRUE(exits(last).empty());
      }
    }
    auto exited = exits(last);
    ASSERT_EQ(exited.size(), c.exited ? 1u : 0u);
    if (c.exited) {
      EXPECT_EQ(exited[0].instance_id, kKey);
      EXPECT_EQ(exited[0].outcome.kind, InstanceExitOutcome::Kind::Terminated);
    }
    EXPECT_EQ(status(last), c.status);
    if (c.kills) {
      // The signal arrives in the job on its own time, so it is awaited first. The exact
      // comparison after it then catches a kill in the cases that expect none.
      ASSERT_TRUE(eventually([&] { return held->kills == c.kills; }));
    }
    EXPECT_EQ(held->kills, c.kills);
    if (c.job_ended) {
      EXPECT_TRUE(eventually([&] { return held->launches_ended == 1; }));
    }
    EXPECT_EQ(held->launches_ended, c.job_ended ? 1 : 0);
    EXPECT_EQ(held->installs_ended, 0);
  }
}

TEST_F(LaunchHandlersTest, ALaunchEndedJustAsTheGameStartsReportsItsEndOnce) {
  struct Case {
    std::string_view name;
    BackendCommand end;
    // Exit events sent by the ending command itself: a stop reports one, a cancel none.
    size_t exits;
  };
  const Case cases[] = {
      {"stop", bc::StopInstance{kKey}, 1},
      {"cancel", bc::CancelOperation{kKey}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    fresh();
    start();
    reach(launch(), S::Launching);
    ASSERT_EQ(held->launches().size(), 1u);
    // Kept from before the end, because the late events below must carry the id of the operation
    // that is already gone.
    const OpId op = held->launches()[0].op;

    auto ended = run(c.end);
    EXPECT_EQ(exits(ended).size(), c.exits);
    EXPECT_EQ(status(ended), S::Installed);
    // The aborted job had started the game already: what it sent then, and
    // the exit of the game its abort killed, arrive after the end.
    job(je::GameStarted{kKey, op});
    // The exit belongs to an operation no longer registered, so it must not be reported a second
    // time, nor may the start before it bring the card back to Running.
    auto late = job(je::GameExited{kKey, GameExit{GameExit::Kind::Terminated, 0, {}}, op});
    EXPECT_TRUE(exits(late).empty());
    EXPECT_EQ(status(run(bc::Refresh{})), S::Installed);
    // The next launch is accepted as usual.
    reach(launch(), S::Launching);
    // Two in total: the ended launch and the new one, so the stale events did not leave the
    // instance looking busy.
    EXPECT_EQ(held->launches().size(), 2u);
  }
}

TEST_F(LaunchHandlersTest, AFinishedInstallLaunchesWithItsPreparationWhenAsked) {
  struct Case {
    std::string_view name;
    // Passed to install(); the two cases with 1 differ only in whether the install succeeds.
    uint8_t choice;
    bool success;
    bool launched;
  };
  const Case cases[] = {
      {"asked", 1, true, true},
      {"not asked", 0, true, false},
      {"failed", 1, false, false},
  };
  const LaunchPreparation prep{"17", "/opt/java17/bin/java"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    fresh();
    if (c.success) {
      held->install_answer = installed_alpha(prep);
    } else {
      held->install_answer = Err(general_error_msg("disk full"));
    }
    start();
    // Waits for the state the whole sequence ends in: Launching when a launch follows, otherwise
    // Installed or Failed according to the answer.
    reach(install(c.choice), c.launched ? S::Launching : c.success ? S::Installed : S::Failed);

    auto calls = harness_->handlers->launch_calls();
    auto launches = held->launches();
    // Checked at both ends: the handler was called once and the job it started ran once, or
    // neither happened.
    ASSERT_EQ(launches.size(), c.launched ? 1u : 0u);
    ASSERT_EQ(calls.size(), c.launched ? 1u : 0u);
    if (!c.launched) continue;
    EXPECT_TRUE(calls[0].after_install);
    EXPECT_TRUE(launches[0].after_install);
    // Fatal when empty, since the next lines read through it.
    ASSERT_TRUE(launches[0].prepared_java);
    EXPECT_EQ(launches[0].prepared_java->text, prep.text);
    EXPECT_EQ(launches[0].prepared_java->path, prep.path);
    // The install's own operation is over; the launch has one of its own.
    EXPECT_NE(launches[0].op, held->installs()[0].tasks.op());
  }
}

}  // namespace
}  // namespace korvel
