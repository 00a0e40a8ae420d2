// The launch job on a small data directory, fake `java` scripts as the
// runtime: the sign-in before the game, and what ends a game or the job (a
// kill, a drop, an abort, the launcher shutting down).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/launch/launch_job_fixture.hpp"

namespace korvel {
namespace {

using namespace launch_job_fixture;

// Sign-in is the first step of the job, so its failure must keep the update and the game from
// running, and its new account data must be reported ahead of both.
TEST_F(LaunchJobTest, SignInFailureAndRefreshedAccount) {
  lay_out();
  {
    SCOPED_TRACE("a refused sign-in is not a network failure");
    testing::TelegramServer server;
    // The server is reachable but answers the profile request with 503, which has to end as an
    // authentication error.
    server.fake.set_handler("/login/profile", [](const testing::ServerRequest&) {
      testing::CannedResponse res;
      res.status = 503;
      return res;
    });
    provider = AuthProviderConfig::telegram(server.fake.base_url());
    account.access_token = "tg-token";
    testing::LogCapture logs;
    auto s = run(request());
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(s.launch_events(), (std::vector<std::string>{"exited"}));
    EXPECT_EQ(s.exit().kind, GameExit::Kind::LaunchFailed);
    EXPECT_TRUE(s.exit().message.starts_with("authentication failed: ")) << s.exit().message;
    auto errors = logs.messages("launcher_backend");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(
        errors[0].starts_with("Failed to authenticate for instance local:pack: "
                              "authentication failed: "))
        << errors[0];
  }
  {
    SCOPED_TRACE("a new player name is stored before the update");
    testing::TelegramServer server;
    provider = AuthProviderConfig::telegram(server.fake.base_url());
    // The stored name is "Alex" while the server knows the player as "Steve"; the difference is
    // what makes the sign-in return an account update.
    account = SignInResult{"tg-token", std::nullopt, UserInfo{kUuid, "Alex"}};
    // The first run took the receiver with its request.
    kill = make_kill_channel();
    auto s = run(request());
    EXPECT_EQ(s.launch_events(),
              (std::vector<std::string>{"refreshed", "finished(launch)", "started", "exited"}));
    auto* refreshed = s.find<job_event::AccountRefreshed>();
    ASSERT_NE(refreshed, nullptr);
    EXPECT_EQ(refreshed->account.account.user_info.username, "Steve");
    EXPECT_EQ(refreshed->account.provider, provider);
  }
}

TEST_F(LaunchJobTest, KillFiredDroppedOrAbortEndTheGame) {
  lay_out();
  write_text(game / "fake_mode", "sleep");
  for (std::string how : {"fired", "dropped", "aborted"}) {
    SCOPED_TRACE(how);
    // Without this the wait for "sleeping" could match the previous round's log and yield the pid
    // of a game already dead.
    fs::remove(log_path);
    kill = make_kill_channel();
    // The test now holds the only reference, so resetting it drops the sender. In the aborted
    // round it stays alive, leaving the abort as the only thing that ends the game.
    auto stop = std::move(kill.stop);
    RunningJob job(request(), jobs.second);
    ASSERT_TRUE(job.wait_for<job_event::GameStarted>());
    // `GameStarted` is sent once the process is spawned, before the script need have written
    // anything. It prints its pid before "sleeping", so the pid is in the log once that word is.
    ASSERT_TRUE(
        eventually([&] { return read_text(log_path).find("sleeping") != std::string::npos; }));
    const int pid = printed_pid(read_text(log_path));
    ASSERT_GT(pid, 0);
    if (how == "aborted") {
      job.handle().abort();
    } else {
      // A fired stop and a dropped operation are the same release.
      stop.reset();
    }
    ASSERT_TRUE(job.wait_for<job_event::GameExited>());
    auto s = job.finish();
    EXPECT_EQ(s.exit().kind, GameExit::Kind::Terminated);
    EXPECT_EQ(s.launch_events(),
              (std::vector<std::string>{"finished(launch)", "started", "exited"}));
    // `supervise` awaits the kill before it sends the exit, so the process must be gone by now,
    // with no further waiting.
    EXPECT_TRUE(gone(pid));
  }
}

// Here the job is dropped with its runtime instead of being cancelled, so `supervise` never
// resumes to kill the game or report an exit.
TEST_F(LaunchJobTest, ShuttingTheLauncherDownLeavesTheGameRunning) {
  lay_out();
  write_text(game / "fake_mode", "sleep");
  int pid = 0;
  {
    RunningJob job(request(), jobs.second);
    ASSERT_TRUE(job.wait_for<job_event::GameStarted>());
    ASSERT_TRUE(
        eventually([&] { return read_text(log_path).find("sleeping") != std::string::npos; }));
    pid = printed_pid(read_text(log_path));
    ASSERT_GT(pid, 0);
    job.shut_down();
  }
  // Signal 0 delivers nothing and only checks that the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_EQ(sent().find<job_event::GameExited>(), nullptr);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(eventually([&] { return gone(pid); }));
}

TEST_F(LaunchJobTest, AbortBeforeTheGameReportsNothing) {
  lay_out();
  bool release = false;
  auto r = request();
  // An update that never ends on its own.
  r.update = [&release]() -> Task<Result<InstallOutcome, GeneralError>> {
    // Aborting cancels this wait, which throws through the update and out of `launch_instance`;
    // the lines after it do not run, nor does any report.
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    co_await timer.async_wait(asio::use_awaitable);
    release = true;
    co_return Err(general_error_msg("not reached"));
  };
  {
    RunningJob job(std::move(r), jobs.second);
    std::this_thread::sleep_for(50ms);
    job.handle().abort();
    auto s = job.finish();
    EXPECT_EQ(s.launch_events(), std::vector<std::string>{});
  }
  EXPECT_FALSE(release);
}

}  // namespace
}  // namespace korvel
