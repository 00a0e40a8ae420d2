#pragma once
// Stand-ins for the jobs the operation and sign-in handlers spawn: each
// records what it was given, then does what the test asks (answer, fail,
// show a sign-in prompt, start a "game") and holds until it is aborted or
// the test releases it. A test releases them before its backend goes, or
// the backend's runtime would wait for them.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/auth_handlers.hpp"
#include "backend/backend_handlers.hpp"
#include "backend/install/install_job.hpp"
#include "backend/install/launch_sign_in.hpp"
#include "backend/launch/launch_job.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/eventually.hpp"
#include "utils/channel_wait.hpp"

namespace korvel::testing {

// What a stand-in launch job was handed.
struct LaunchRecord {
  std::string key;
  OpId op = 0;
  bool after_install = false;
  std::optional<LaunchPreparation> prepared_java;
  AuthProviderConfig provider;
  std::string account_name;
  std::optional<uint64_t> xmx_mb;
  std::optional<std::string> jvm_opts;
  std::optional<std::string> java_path;
  JvmGcPreset jvm_gc_opts = JvmGcPreset::Default;
  bool use_native_glfw = false;
};

class HeldJobs : public std::enable_shared_from_this<HeldJobs> {
 public:
  enum class LaunchMode {
    Hold,
    // Runs the update step first.
    Update,
    // Reports the game started, then counts the stop signal.
    StartGame,
    // Shows a sign-in prompt for the instance.
    Prompt,
    // Shows a prompt, then reports the game started.
    PromptThenGame,
  };

  // Set before the backend starts, or while no job runs.
  LaunchMode launch_mode = LaunchMode::Hold;
  // None: the install flow holds.
  std::optional<Result<InstallOutcome, GeneralError>> install_answer;
  // The install flow shows a sign-in prompt for the instance first.
  bool install_prompt = false;
  // None: the add-account sign-in shows a prompt and holds.
  std::optional<Result<SignInResult, AuthFlowError>> sign_in_answer;

  LaunchJob launch_job();
  InstallFlow install_flow();
  AddAccountFlow add_account_flow();

  // Lets every held job end.
  void release() { gate_.cancel(); }

  std::vector<LaunchRecord> launches() const;
  std::vector<InstallRequest> installs() const;
  std::vector<AuthProviderConfig> sign_ins() const;

  // Jobs whose run has ended (aborted, answered or released).
  std::atomic<int> launches_ended{0};
  std::atomic<int> installs_ended{0};
  std::atomic<int> sign_ins_ended{0};
  // Stop signals a started "game" received.
  std::atomic<int> kills{0};
  // Prompts shown (both events sent).
  std::atomic<int> prompts{0};

 private:
  struct EndMark {
    std::atomic<int>& count;
    ~EndMark() { ++count; }
  };

  static Task<void> prompt(const std::string& key, OpId op, const EventSender& ui,
                           const JobSender& jobs, std::atomic<int>& shown);
  static Task<void> run_launch(std::shared_ptr<HeldJobs> self, LaunchRequest r);
  static Task<Result<InstallOutcome, GeneralError>> run_install(std::shared_ptr<HeldJobs> self,
                                                                InstallRequest r);
  static Task<Result<SignInResult, AuthFlowError>> run_sign_in(std::shared_ptr<HeldJobs> self,
                                                               AuthProviderConfig config,
                                                               AuthPromptCallbackPtr callbacks);

  CancellationToken gate_;
  mutable std::mutex mutex_;
  std::vector<LaunchRecord> launches_;
  std::vector<InstallRequest> installs_;
  std::vector<AuthProviderConfig> sign_ins_;
};

// A running backend with alpha installed whose install and launch handlers
// are the real ones, their jobs the stand-ins above.
class HeldJobsTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    add_alpha();
  }
  void TearDown() override { held->release(); }

  // With `sign_in`, adding an account and cancelling a sign-in are real too.
  BackendHarness& start(bool sign_in = false);
  // A new data directory with alpha in it, and new stand-ins; the old
  // backend ends when the next one starts.
  void fresh();
  // Runs `c`, then waits for a publication that shows alpha in `status`
  // unless the command's own did.
  void reach(BackendCommand c, InstanceStatusKind status);
  // What a successful install of alpha reports.
  static InstallOutcome installed_alpha(LaunchPreparation java = {});

  std::shared_ptr<HeldJobs> held = std::make_shared<HeldJobs>();
};

}  // namespace korvel::testing
