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

  LaunchJob launch_job() {
    return [self = shared_from_this()](LaunchRequest r) { return run_launch(self, std::move(r)); };
  }
  InstallFlow install_flow() {
    return
        [self = shared_from_this()](InstallRequest r) { return run_install(self, std::move(r)); };
  }
  AddAccountFlow add_account_flow() {
    return [self = shared_from_this()](AuthProviderConfig config, AuthServices, HttpClient,
                                       AuthPromptCallbackPtr callbacks) {
      return run_sign_in(self, std::move(config), std::move(callbacks));
    };
  }

  // Lets every held job end.
  void release() { gate_.cancel(); }

  std::vector<LaunchRecord> launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
  }
  std::vector<InstallRequest> installs() const {
    std::lock_guard lock(mutex_);
    return installs_;
  }
  std::vector<AuthProviderConfig> sign_ins() const {
    std::lock_guard lock(mutex_);
    return sign_ins_;
  }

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
                           const JobSender& jobs, std::atomic<int>& shown) {
    auto callbacks = std::make_shared<LaunchAuthCallbacks>(key, op, ui, jobs);
    AuthPrompt p = AuthPromptLink{"https://t.me/korvel_bot?start=" + key};
    co_await callbacks->show_prompt(p);
    ++shown;
  }

  static Task<void> run_launch(std::shared_ptr<HeldJobs> self, LaunchRequest r) {
    EndMark mark{self->launches_ended};
    {
      std::lock_guard lock(self->mutex_);
      self->launches_.push_back(LaunchRecord{
          r.instance_key, r.tasks.op(), r.options.after_install, r.options.prepared_java,
          r.sign_in.provider, r.sign_in.account.user_info.username, r.xmx_mb, r.jvm_opts,
          r.java_path, r.jvm_gc_opts, r.use_native_glfw});
    }
    const LaunchMode mode = self->launch_mode;
    if (mode == LaunchMode::Update) {
      [[maybe_unused]] auto updated = co_await r.update();
    }
    if (mode == LaunchMode::Prompt || mode == LaunchMode::PromptThenGame) {
      co_await prompt(r.instance_key, r.tasks.op(), r.services->ui_events, r.services->job_events,
                      self->prompts);
    }
    if (mode == LaunchMode::StartGame || mode == LaunchMode::PromptThenGame) {
      r.services->job_events.send(job_event::GameStarted{r.instance_key, r.tasks.op()});
      [[maybe_unused]] auto fired = co_await receive(r.kill);
      ++self->kills;
    }
    co_await self->gate_.wait();
  }

  static Task<Result<InstallOutcome, GeneralError>> run_install(std::shared_ptr<HeldJobs> self,
                                                                InstallRequest r) {
    EndMark mark{self->installs_ended};
    {
      std::lock_guard lock(self->mutex_);
      self->installs_.push_back(r);
    }
    if (self->install_prompt) {
      co_await prompt(r.instance_key, r.tasks.op(), r.services->ui_events, r.services->job_events,
                      self->prompts);
    }
    if (self->install_answer) co_return *self->install_answer;
    co_await self->gate_.wait();
    co_return Err(general_error_msg("released"));
  }

  static Task<Result<SignInResult, AuthFlowError>> run_sign_in(std::shared_ptr<HeldJobs> self,
                                                               AuthProviderConfig config,
                                                               AuthPromptCallbackPtr callbacks) {
    EndMark mark{self->sign_ins_ended};
    {
      std::lock_guard lock(self->mutex_);
      self->sign_ins_.push_back(config);
    }
    if (self->sign_in_answer) co_return *self->sign_in_answer;
    AuthPrompt p = AuthPromptLinkCode{"https://login.example/device", "ABCD-1234"};
    co_await callbacks->show_prompt(p);
    ++self->prompts;
    co_await self->gate_.wait();
    co_return Err(AuthFlowError(AuthFlowError::InfiniteAuthLoop{}));
  }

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
  BackendHarness& start(bool sign_in = false) {
    return BackendTest::start([this, sign_in](RecordingHandlers& h) {
      h.real_operations = true;
      h.real_sign_in = sign_in;
      h.launch_job = held->launch_job();
      h.install_flow = held->install_flow();
      h.add_account_flow = held->add_account_flow();
    });
  }
  // A new data directory with alpha in it, and new stand-ins; the old
  // backend ends when the next one starts.
  void fresh() {
    held->release();
    harness_.reset();
    dir_ = std::make_unique<TempDir>();
    SetUp();
    held = std::make_shared<HeldJobs>();
  }
  // Runs `c`, then waits for a publication that shows alpha in `status`
  // unless the command's own did.
  void reach(BackendCommand c, InstanceStatusKind status) {
    const std::string key(kAlphaHandle);
    auto events = run(std::move(c));
    if (auto card = last_card(events, key); card && card->status.kind == status) return;
    events = harness_->until([&](const BackendEvent& e) {
      auto card = last_card({e}, key);
      return card && card->status.kind == status;
    });
    auto card = last_card(events, key);
    ASSERT_TRUE(card && card->status.kind == status) << "alpha never reached " << int(status);
    harness_->settle();
  }
  // What a successful install of alpha reports.
  static InstallOutcome installed_alpha(LaunchPreparation java = {}) {
    LocalInstance record;
    record.handle = InstanceHandle(std::string(kAlphaHandle));
    record.id = "alpha";
    return InstallOutcome{std::move(record), std::move(java)};
  }

  std::shared_ptr<HeldJobs> held = std::make_shared<HeldJobs>();
};

}  // namespace korvel::testing
