/*
 * Runs the coroutines that take the place of launch, install and sign-in jobs, and the test
 * fixture that plugs them into a backend. Each job logs its input under the mutex, acts on the
 * settings the test made beforehand, and then answers or waits on the shared gate. Counters tell
 * the test how far the jobs have come, without a need to look inside them. The gate must be
 * released before the backend is torn down, which both TearDown and fresh() see to.
 */
#include "testing/backend/held_jobs.hpp"

// The stand-in jobs' coroutines, compiled once here rather than in every
// handler test that includes the header.
namespace korvel::testing {

LaunchJob HeldJobs::launch_job() {
  // The lambda only forwards to a static coroutine that takes self by value, so the coroutine
  // frame itself keeps HeldJobs alive. shared_from_this() needs the object to be owned by a
  // shared_ptr already.
  return [self = shared_from_this()](LaunchRequest r) { return run_launch(self, std::move(r)); };
}
InstallFlow HeldJobs::install_flow() {
  return [self = shared_from_this()](InstallRequest r) { return run_install(self, std::move(r)); };
}
AddAccountFlow HeldJobs::add_account_flow() {
  return [self = shared_from_this()](AuthProviderConfig config, AuthServices, HttpClient,
                                     AuthPromptCallbackPtr callbacks) {
    return run_sign_in(self, std::move(config), std::move(callbacks));
  };
}

std::vector<LaunchRecord> HeldJobs::launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}
std::vector<InstallRequest> HeldJobs::installs() const {
  std::lock_guard lock(mutex_);
  return installs_;
}
std::vector<AuthProviderConfig> HeldJobs::sign_ins() const {
  std::lock_guard lock(mutex_);
  return sign_ins_;
}

// Takes references, so a caller must await it at once, as the jobs here do, with the arguments
// living in its own frame. The count rises only after show_prompt has finished.
Task<void> HeldJobs::prompt(const std::string& key, OpId op, const EventSender& ui,
                            const JobSender& jobs, std::atomic<int>& shown) {
  auto callbacks = std::make_shared<LaunchAuthCallbacks>(key, op, ui, jobs);
  AuthPrompt p = AuthPromptLink{"https://t.me/korvel_bot?start=" + key};
  co_await callbacks->show_prompt(p);
  ++shown;
}

Task<void> HeldJobs::run_launch(std::shared_ptr<HeldJobs> self, LaunchRequest r) {
  // Counts in its destructor, so the end is noted on a normal return and also when an aborted
  // job's frame is destroyed. It refers into *self, which the self parameter keeps alive for
  // longer than this local.
  EndMark mark{self->launches_ended};
  {
    // The inner block ends the lock before the first co_await; a job suspended with the mutex held
    // would block launches() and could resume on another thread.
    std::lock_guard lock(self->mutex_);
    self->launches_.push_back(
        LaunchRecord{r.instance_key, r.tasks.op(), r.options.after_install, r.options.prepared_java,
                     r.sign_in.provider, r.sign_in.account.user_info.username, r.xmx_mb, r.jvm_opts,
                     r.java_path, r.jvm_gc_opts, r.use_native_glfw});
  }
  // Read once, so a single run follows one mode throughout.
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
    // Whatever receive returns, the kill is counted once. The job then still waits at the gate, so
    // a stopped game does not end by itself.
    [[maybe_unused]] auto fired = co_await receive(r.kill);
    ++self->kills;
  }
  co_await self->gate_.wait();
}

Task<Result<InstallOutcome, GeneralError>> HeldJobs::run_install(std::shared_ptr<HeldJobs> self,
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
  // Comes after the prompt, so a test can have both. The answer is copied, not moved, and serves
  // later installs too.
  if (self->install_answer) co_return *self->install_answer;
  co_await self->gate_.wait();
  co_return Err(general_error_msg("released"));
}

Task<Result<SignInResult, AuthFlowError>> HeldJobs::run_sign_in(std::shared_ptr<HeldJobs> self,
                                                                AuthProviderConfig config,
                                                                AuthPromptCallbackPtr callbacks) {
  EndMark mark{self->sign_ins_ended};
  {
    std::lock_guard lock(self->mutex_);
    self->sign_ins_.push_back(config);
  }
  // Unlike in run_install, an answer is given before the prompt, so no prompt is shown when one is
  // set.
  if (self->sign_in_answer) co_return *self->sign_in_answer;
  AuthPrompt p = AuthPromptLinkCode{"https://login.example/device", "ABCD-1234"};
  co_await callbacks->show_prompt(p);
  ++self->prompts;
  co_await self->gate_.wait();
  co_return Err(AuthFlowError(AuthFlowError::InfiniteAuthLoop{}));
}

BackendHarness& HeldJobsTest::start(bool sign_in) {
  return BackendTest::start([this, sign_in](RecordingHandlers& h) {
    h.real_operations = true;
    h.real_sign_in = sign_in;
    h.launch_job = held->launch_job();
    h.install_flow = held->install_flow();
    h.add_account_flow = held->add_account_flow();
  });
}

void HeldJobsTest::fresh() {
  held->release();
  harness_.reset();
  dir_ = std::make_unique<TempDir>();
  SetUp();
  held = std::make_shared<HeldJobs>();
}

void HeldJobsTest::reach(BackendCommand c, InstanceStatusKind status) {
  const std::string key(kAlphaHandle);
  auto events = run(std::move(c));
  // The command's own events have already been taken out by run(), so waiting without this check
  // could miss a status that was reached at once.
  if (auto card = last_card(events, key); card && card->status.kind == status) return;
  events = harness_->until([&](const BackendEvent& e) {
    auto card = last_card({e}, key);
    return card && card->status.kind == status;
  });
  auto card = last_card(events, key);
  // Checks again after the wait, so that a wait that ended without the status fails the test. The
  // assertion returns from the function, which is why reach() returns void.
  ASSERT_TRUE(card && card->status.kind == status) << "alpha never reached " << int(status);
  harness_->settle();
}

InstallOutcome HeldJobsTest::installed_alpha(LaunchPreparation java) {
  LocalInstance record;
  record.handle = InstanceHandle(std::string(kAlphaHandle));
  record.id = "alpha";
  return InstallOutcome{std::move(record), std::move(java)};
}

}  // namespace korvel::testing
