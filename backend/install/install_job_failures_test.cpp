// The install job against a loopback backend, with the job and UI channels
// recorded: failures of the metadata, the files and the sign-in, the order
// of its reports, and the launch of an instance that is not installed.

#include <gtest/gtest.h>

#include "backend/install/install_job_fixture.hpp"

namespace korvel {
namespace {

// Each block builds its own InstallRun, so faults, local entries and recorded events of one case
// cannot reach the next.
TEST(InstallJobTest, MetadataFailures) {
  {
    SCOPED_TRACE("meta.json answers 404");
    InstallRun r;
    // The fault covers the metadata path alone. The files stay available, so a file request count
    // of zero shows that the job stopped at the metadata.
    r.backend.server.set_fault(r.backend.meta_path(), testing::ServerFault{.status = 404});
    auto got = r.run(r.request(r.backend.key()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(
        error_of(got).starts_with("failed to fetch instance metadata JSON: network request failed "
                                  "while fetching JSON file: "))
        << error_of(got);
    EXPECT_EQ(r.backend.file_requests(), 0u);
    auto sent = r.sent();
    const TaskEntry* meta = sent.last_entry(TaskKind::DownloadingMetadata);
    ASSERT_NE(meta, nullptr);
    // The stage was reported as started, so its entry is in the last snapshot, but a failed
    // download leaves it unfinished.
    EXPECT_FALSE(meta->finished);
    EXPECT_TRUE(sent.java.empty());
    // The directory was made before the metadata was asked for.
    EXPECT_TRUE(fs::is_directory(r.instance("pack")));
  }
  {
    SCOPED_TRACE("meta.json is not instance metadata");
    InstallRun r;
    // "[1]" is well-formed JSON, so it is the shape of the document that is refused, not its
    // syntax.
    r.backend.server.serve_file(r.backend.meta_path(), "[1]");
    auto got = r.run(r.request(r.backend.key()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(error_of(got).starts_with(
        "failed to fetch instance metadata JSON: failed to parse downloaded JSON: "))
        << error_of(got);
  }
  {
    SCOPED_TRACE("the stored meta.json cannot be checked");
    InstallRun r;
    fs::create_directories(r.instance("pack"));
    // The link points to itself, so following it fails with an error instead of saying "no such
    // file". The job must not take that for missing metadata and fetch it anew, hence no request
    // at all below.
    fs::create_symlink("meta.json", r.instance("pack") / "meta.json");
    auto got = r.run(r.request(r.backend.key()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(error_of(got).starts_with(
        "failed while checking local files for download: failed while reading local files for "
        "download checks: "))
        << error_of(got);
    EXPECT_EQ(r.backend.server.total_requests(), 0u);
  }
  {
    SCOPED_TRACE("the instance directory cannot be made");
    InstallRun r;
    // A plain file at the directory's path makes its creation fail. No stage has been reported by
    // then, so the snapshots are empty.
    write_text(r.instance("pack"), "a file where the directory belongs");
    auto got = r.run(r.request(r.backend.key()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(error_of(got).starts_with(
        fmt::format("Failed to create directory {}: ", r.instance("pack").string())))
        << error_of(got);
    EXPECT_TRUE(r.sent().snapshots.empty());
  }
  {
    SCOPED_TRACE("a local instance without readable metadata");
    InstallRun r;
    // The entry has no source and nothing has written its meta.json. Launch mode is needed to get
    // as far as reading it, as a plain sync of such an instance is refused earlier.
    r.locals.push_back(local("local:mine", "mine", std::nullopt));
    auto got = r.run(r.request("local:mine", true));
    ASSERT_FALSE(got);
    EXPECT_TRUE(error_of(got).starts_with(
        "failed to read local instance metadata: failed to read local JSON file: "))
        << error_of(got);
  }
}

TEST(InstallJobTest, FileErrorWinsAndKeepsThePreviousMetadata) {
  InstallRun r;
  auto first = r.run(r.request(r.backend.key()));
  ASSERT_TRUE(first) << error_of(first);
  // Copied before the next publish, because the later checks need the bytes of the first version.
  const std::string old_meta = r.backend.meta_bytes;
  // request() copies the local entries into the job's snapshot, so the installed entry has to be
  // recorded before the next request is built.
  r.locals.push_back(first->instance);
  (void)r.sent();

  // A new version whose client jar the server does not have.
  r.backend.set_client_record(std::string(40, 'a'), 10);
  r.backend.publish();
  for (bool java_fails : {false, true}) {
    SCOPED_TRACE(java_fails ? "files and Java fail" : "files fail");
    auto request = r.request(r.backend.key());
    // Without the saved path a runtime has to be found. The fixture's search places are empty and
    // its vendor lists no packages, so the Java branch fails after asking the vendor.
    if (java_fails) request.java_path.reset();
    auto got = r.run(std::move(request));
    ASSERT_FALSE(got);
    std::string error = error_of(got);
    // Even when both branches fail, the text is that of the files and says nothing about Java.
    EXPECT_EQ(error.find("Java"), std::string::npos) << error;
    EXPECT_NE(error.find("client.jar"), std::string::npos) << error;
    // The new metadata is stored only after the files and Java have both succeeded. A failed
    // update so leaves the record of the last complete install, which the next run compares
    // against.
    EXPECT_EQ(read_text(r.instance("pack") / "meta.json"), old_meta);
    auto sent = r.sent();
    // In the first pass Java was resolved, but the event is still held back because the files
    // failed.
    EXPECT_TRUE(sent.java.empty());
    // Both branches ran to their end.
    const TaskEntry* java = sent.last_entry(TaskKind::CheckingJava);
    ASSERT_NE(java, nullptr);
    // The Java entry shows the outcome of its own branch: finished in the first pass although the
    // job failed, unfinished in the second.
    EXPECT_EQ(java->finished, !java_fails);
    if (java_fails) {
      // The count covers both passes. The first used the saved path and asked the vendor nothing,
      // so the one request belongs to the second.
      EXPECT_EQ(r.vendor.request_count(kPackages), 1u);
    }
  }

  // With the files in place again, the Java step's own error ends the job.
  r.backend.set_client_jar("client jar of pack");
  r.backend.publish();
  auto request = r.request(r.backend.key());
  request.java_path.reset();
  auto got = r.run(std::move(request));
  ASSERT_FALSE(got);
  // The same Java failure as in the second pass above now surfaces, since no file error hides it.
  EXPECT_EQ(error_of(got), "no Java versions available");
  EXPECT_EQ(read_text(r.instance("pack") / "meta.json"), old_meta);
  EXPECT_TRUE(r.sent().java.empty());
}

TEST(InstallJobTest, TableLibrariesOfARecordWithoutOverridesComeFromTheLibraryServerGiven) {
  InstallRun r;
  // The record leaves 1.20.1's LWJGL to the built-in set.
  r.backend.metadata.overrides_applied = false;
  r.backend.publish();
  auto request = r.request(r.backend.key());
  testing::edit_shared(request.services, [&](JobServices& s) {
    // Points the library downloads at the loopback server, where each request is recorded and can
    // be checked below.
    s.endpoints.library_base = r.backend.server.url_of("/libraries/");
  });
  auto got = r.run(std::move(request));
  // The set's jars are not served here: the install fails after asking for
  // them below the base given.
  ASSERT_FALSE(got);
  EXPECT_NE(error_of(got).find("/libraries/org/lwjgl/"), std::string::npos) << error_of(got);
  bool asked = false;
  // One path below the base is enough. The test does not depend on which jar is asked for first or
  // on how many requests precede the failure.
  for (const auto& seen : r.backend.server.requests()) {
    asked = asked || seen.path.starts_with("/libraries/org/lwjgl/");
  }
  EXPECT_TRUE(asked);
}

TEST(InstallJobTest, JavaResolvedIsSentBeforeMetaJsonIsWritten) {
  InstallRun r;
  // A directory where meta.json belongs: it counts as missing, and the
  // final write cannot replace it.
  fs::create_directories(r.instance("pack") / "meta.json" / "x");
  auto got = r.run(r.request(r.backend.key()));
  ASSERT_FALSE(got);
  EXPECT_TRUE(error_of(got).starts_with("failed to write instance metadata JSON file: "))
      << error_of(got);
  auto sent = r.sent();
  // The job fails at its last step, yet the event is there, so it cannot have been sent after the
  // write.
  ASSERT_EQ(sent.java.size(), 1u);
  EXPECT_EQ(sent.java[0].path, r.java.string());
}

TEST(InstallJobTest, LaunchOfAnInstanceThatIsNotInstalledFailsAfterTheUpdate) {
  for (bool catalog_only : {true, false}) {
    SCOPED_TRACE(catalog_only ? "catalog only" : "pending");
    InstallRun r;
    if (!catalog_only) {
      // The pending entry has a source and an id but is not installed. The other pass has no local
      // entry at all and must end the same way.
      r.locals.push_back(
          local(r.backend.key(), "pack", r.backend.source(), LocalInstanceState::PendingRemote));
    }
    auto got = r.run(r.request(r.backend.key(), true));
    ASSERT_FALSE(got);
    EXPECT_EQ(error_of(got), "attempting to run an instance that is not installed");
    // The update is carried through and its metadata stored before the launch is refused, so the
    // failed launch does not undo the install.
    EXPECT_EQ(read_text(r.instance("pack") / "meta.json"), r.backend.meta_bytes);
  }
}

TEST(InstallJobTest, SignInStageRefreshesOnlyAChangedAccount) {
  // The same id is saved in each case, so the saved name is what differs between the first two
  // cases.
  const Uuid steve = *Uuid::parse("e9df5bd128bb31c68eb04ad41f47d874");
  struct Case {
    std::string name;
    std::string saved_name;
    bool offline;
    // Number of AccountRefreshed events expected: the server answers with "Steve", so a saved
    // "Steve" gives 0 and a saved "Alex" gives 1.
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
    ASSERT_EQ(sent.refreshed.size(), c.refreshed);
    if (c.refreshed) {
      EXPECT_EQ(sent.refreshed[0].account.account.user_info.username, "Steve");
      EXPECT_EQ(sent.refreshed[0].account.provider,
                AuthProviderConfig::telegram(auth.fake.base_url()));
    }
    // The offline provider has nothing to ask, while the other one is checked with a single
    // request even when the account turns out unchanged.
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
  // The auth server refuses the saved token with 403, which has to end the job instead of letting
  // it go on signed out.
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
  EXPECT_FALSE(sent.last_entry(TaskKind::SigningIn)->finished);
  // The metadata stage has no entry at all, which differs from an entry that failed. Together with
  // the request count this shows that the backend was never contacted.
  EXPECT_EQ(sent.last_entry(TaskKind::DownloadingMetadata), nullptr);
  EXPECT_EQ(r.backend.server.total_requests(), 0u);
}

TEST(InstallJobTest, PairAwaitsBothBranches) {
  // Each branch finishes after a suspension, so neither can end the other.
  auto branch_files = [](bool fail, std::shared_ptr<int> done) -> Task<Result<void, GeneralError>> {
    co_await run_blocking([] {});
    // Counts the branches that reached their end. It is raised before the failure is returned, so
    // a failing branch counts too.
    ++*done;
    if (fail) co_return Err(general_error_msg("files failed"));
    co_return Result<void, GeneralError>{};
  };
  auto branch_java =
      [](bool fail, std::shared_ptr<int> done) -> Task<Result<LaunchPreparation, GeneralError>> {
    co_await run_blocking([] {});
    co_await run_blocking([] {});
    ++*done;
    if (fail) co_return Err(general_error_msg("java failed"));
    co_return LaunchPreparation{"17", "/jdk/bin/java"};
  };
  struct Case {
    bool files_fail, java_fail;
    std::string expect;
  };
  for (const auto& c : {Case{false, false, ""}, Case{true, false, "files failed"},
                        Case{false, true, "java failed"}, Case{true, true, "files failed"}}) {
    auto done = std::make_shared<int>(0);
    auto got = block_on(
        install_files_with_java(branch_files(c.files_fail, done), branch_java(c.java_fail, done)));
    // Two even when one branch fails: an error in one must neither cancel nor abandon the other,
    // which may still be working.
    EXPECT_EQ(*done, 2);
    // With both failing, the fourth case expects "files failed", so the files' error has priority
    // over Java's.
    EXPECT_EQ(got ? "" : got.error().display(), c.expect);
    if (got) {
      EXPECT_EQ(got->path, "/jdk/bin/java");
    }
  }
}

}  // namespace
}  // namespace korvel
