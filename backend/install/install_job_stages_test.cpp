// The install job's later stages: the Java report before meta.json, a
// launch of an instance that is not installed, the sign-in stage, and the
// pair of branches the job awaits.

#include "backend/install/install_job.hpp"

#include <gtest/gtest.h>

#include "testing/auth/auth_test_support.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/backend/install_job_fixture.hpp"
#include "testing/backend/shared_edit.hpp"
#include "testing/files.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using namespace testing::install_job;

TEST(InstallJobTest, JavaResolvedIsSentBeforeMetaJsonIsWritten) {
  InstallRun r;
  // A directory where meta.json belongs: it counts as missing, and the
  // final write cannot replace it.
  fs::create_directories(r.instance("pack") / "meta.json" / "x");
  // Nothing else is wrong with this run, so the job gets through the files and Java and fails at
  // the final write.
  auto got = r.run(r.request(r.backend.key()));
  ASSERT_FALSE(got);
  EXPECT_TRUE(error_of(got).starts_with("failed to write instance metadata JSON file: "))
      << error_of(got);
  auto sent = r.sent();
  // Exactly one event although the outcome is a failure. A job that reported Java only after
  // storing the metadata would send none here.
  ASSERT_EQ(sent.java.size(), 1u);
  EXPECT_EQ(sent.java[0].path, r.java.string());
}

TEST(InstallJobTest, LaunchOfAnInstanceThatIsNotInstalledFailsAfterTheUpdate) {
  // With "catalog only" the local list stays empty and the job picks the directory itself. With
  // "pending" it finds an entry for the key that was never installed.
  for (bool catalog_only : {true, false}) {
    SCOPED_TRACE(catalog_only ? "catalog only" : "pending");
    InstallRun r;
    if (!catalog_only) {
      r.locals.push_back(
          local(r.backend.key(), "pack", r.backend.source(), LocalInstanceState::PendingRemote));
    }
    // The second argument asks for a launch. Without it the same run would be a plain install.
    auto got = r.run(r.request(r.backend.key(), true));
    ASSERT_FALSE(got);
    EXPECT_EQ(error_of(got), "attempting to run an instance that is not installed");
    // Reading the published bytes back proves that the refusal came after a complete update and
    // not before it.
    EXPECT_EQ(read_text(r.instance("pack") / "meta.json"), r.backend.meta_bytes);
  }
}

TEST(InstallJobTest, SignInStageRefreshesOnlyAChangedAccount) {
  const Uuid steve = *Uuid::parse("e9df5bd128bb31c68eb04ad41f47d874");
  struct Case {
    std::string name;
    std::string saved_name;
    bool offline;
    size_t refreshed;
  };
  const Case cases[] = {
      {"token accepted", "Steve", false, 0},
      {"name changed", "Alex", false, 1},
      {"offline", "Steve", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRun r;
    testing::TelegramServer auth;
    auto request = r.request(r.backend.key());
    // The services are shared as const, so they are changed through edit_shared. The backend and
    // channels set by request() stay as they are.
    testing::edit_shared(request.services, [](JobServices& s) {
      s.auth = testing::fake_services("http://127.0.0.1:9/unused",
                                      std::make_shared<testing::FakeClock>());
    });
    request.options.sign_in =
        SignInRequest{c.offline ? AuthProviderConfig::offline()
                                : AuthProviderConfig::telegram(auth.fake.base_url()),
                      SignInResult{"tg-token", std::nullopt, UserInfo{steve, c.saved_name}}};
    auto got = r.run(std::move(request));
    ASSERT_TRUE(got) << error_of(got);
    auto sent = r.sent();
    // An event for an unchanged account would be needless, so "token accepted" expects none: saved
    // "Steve" equals the server's "Steve". With "Alex" saved, one event carries the new name.
    ASSERT_EQ(sent.refreshed.size(), c.refreshed);
    if (c.refreshed) {
      EXPECT_EQ(sent.refreshed[0].account.account.user_info.username, "Steve");
      // The event also names the provider the account belongs to, not just the new user data.
      EXPECT_EQ(sent.refreshed[0].account.provider,
                AuthProviderConfig::telegram(auth.fake.base_url()));
    }
    EXPECT_EQ(auth.fake.total_requests(), c.offline ? 0u : 1u);
    // The sign-in comes first and is finished.
    EXPECT_EQ(sent.snapshots.front()->front().kind, TaskKind::SigningIn);
    EXPECT_EQ(*sent.snapshots.front()->front().label, "Signing in");
    EXPECT_TRUE(sent.last_entry(TaskKind::SigningIn)->finished);
  }
}

TEST(InstallJobTest, FailedSignInEndsTheJobBeforeTheMetadata) {
  InstallRun r;
  testing::TelegramServer auth;
  // Has to be set before the run, since the job contacts the auth server first.
  auth.on_start = [](int, testing::CannedResponse& res) { res.status = 403; };
  auto request = r.request(r.backend.key());
  testing::edit_shared(request.services, [](JobServices& s) {
    s.auth =
        testing::fake_services("http://127.0.0.1:9/unused", std::make_shared<testing::FakeClock>());
  });
  request.options.sign_in = SignInRequest{AuthProviderConfig::telegram(auth.fake.base_url()),
                                          SignInResult{"stale", std::nullopt, UserInfo{}}};
  auto got = r.run(std::move(request));
  ASSERT_FALSE(got);
  auto sent = r.sent();
  // The entry must exist for this line to be valid: the stage is reported before its request is
  // answered.
  EXPECT_FALSE(sent.last_entry(TaskKind::SigningIn)->finished);
  EXPECT_EQ(sent.last_entry(TaskKind::DownloadingMetadata), nullptr);
  // Sign-in is a gate for everything after it, so the backend sees no request when it fails.
  EXPECT_EQ(r.backend.server.total_requests(), 0u);
}

TEST(InstallJobTest, PairAwaitsBothBranches) {
  // Each branch finishes after a suspension, so neither can end the other.
  auto branch_files = [](bool fail, std::shared_ptr<int> done) -> Task<Result<void, GeneralError>> {
    co_await run_blocking([] {});
    ++*done;
    if (fail) co_return Err(general_error_msg("files failed"));
    co_return Result<void, GeneralError>{};
  };
  auto branch_java =
      [](bool fail, std::shared_ptr<int> done) -> Task<Result<LaunchPreparation, GeneralError>> {
    co_await run_blocking([] {});
    // One suspension more than the files' branch has, so the two need not end at the same moment.
    co_await run_blocking([] {});
    ++*done;
    if (fail) co_return Err(general_error_msg("java failed"));
    co_return LaunchPreparation{"17", "/jdk/bin/java"};
  };
  struct Case {
    bool files_fail, java_fail;
    std::string expect;
  };
  // The four combinations of the two flags. The last one settles which error is returned when
  // there are two.
  for (const auto& c : {Case{false, false, ""}, Case{true, false, "files failed"},
                        Case{false, true, "java failed"}, Case{true, true, "files failed"}}) {
    auto done = std::make_shared<int>(0);
    auto got = block_on(
        install_files_with_java(branch_files(c.files_fail, done), branch_java(c.java_fail, done)));
    // Checked before the result, because {true, false} would give the right error text even if the
    // Java branch had been dropped.
    EXPECT_EQ(*done, 2);
    EXPECT_EQ(got ? "" : got.error().display(), c.expect);
    if (got) {
      EXPECT_EQ(got->path, "/jdk/bin/java");
    }
  }
}

}  // namespace
}  // namespace korvel
