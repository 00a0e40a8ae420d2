#pragma once
// The fixtures of the launch job's tests, declared here and defined in
// launch_fixtures.cpp: what the tests change or read is a member, what
// only the fixture uses (its client, the install's request, the served
// bodies) stays there.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "backend/launch/launch_job.hpp"
#include "instance/instance_metadata.hpp"
#include "testing/backend/launch_test_support.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"

namespace korvel::testing {

// What both launch fixtures share: the data directory with one instance
// and its metadata, and where the install puts the jars.
class LaunchTestBase : public ::testing::Test {
 protected:
  static constexpr std::string_view kKey = "local:pack";
  static constexpr std::string_view kToken = "secret-token-1";
  static const Uuid kUuid;

  LaunchTestBase();
  ~LaunchTestBase() override;

  // What the job has sent so far.
  Sent sent();
  // Runs the launch to its end: what it sent.
  Sent run(LaunchRequest r);

  std::filesystem::path client_jar() const;
  std::filesystem::path library_jar() const;
  std::filesystem::path agent_jar() const;
  void write_meta();

  TempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path instance = data / "instances" / "pack";
  std::filesystem::path game = instance / "minecraft";
  std::filesystem::path log_path = data / "logs" / "latest_minecraft_launch.log";
  InstanceMetadata metadata;
  // An offline account signed in as Steve.
  AuthProviderConfig provider;
  SignInResult account;
  std::pair<JobSender, JobReceiver> jobs;
  std::pair<EventSender, Receiver<BackendEvent>> ui;
  KillChannel kill;
};

// The launches of the fake game on the machine's JVM: a data directory, a
// loopback server with the fake jars, natives and an asset, and the
// instance's metadata over them.
class LaunchGameTest : public LaunchTestBase {
 protected:
  static constexpr std::string_view kHexUuid = "0f1e2d3c4b5a49688776a5b4c3d2e1f0";

  LaunchGameTest();
  ~LaunchGameTest() override;

  void serve(const std::string& path, std::string body);
  std::optional<Download> download(const std::string& path);

  // The instance installed (in sync mode) before the launch.
  void install();
  // A launch of the installed instance with the machine's Java.
  LaunchRequest request();
  // Makes the launch's update the install job in its launch mode, with the
  // Java at `java`.
  static void update_by_install_job(LaunchRequest& r, const std::filesystem::path& java);

  std::filesystem::path java;
  HttpTestServer server;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The launch job on a small data directory, with a fake `java` script as
// the runtime: it answers "-version" as Java 17, and as the game prints its
// arguments, a line on standard error, its directory and pid, then acts on
// `fake_mode` like the fake game jar.
class LaunchJobTest : public LaunchTestBase {
 protected:
  static constexpr OpId kOp = 7;

  LaunchJobTest();
  ~LaunchJobTest() override;

  // The instance as an install leaves it, with placeholder jars.
  void lay_out();
  // A launch whose update counts itself in `updates` and gives
  // `update_result`.
  LaunchRequest request();
  Result<InstallOutcome, GeneralError> outcome_with(const std::filesystem::path& java);

  std::filesystem::path runtime;
  // A test may give the instance another key before it makes requests.
  std::string instance_key;
  LocalInstance entry;
  int updates = 0;
  Result<InstallOutcome, GeneralError> update_result;
};

}  // namespace korvel::testing
