/*
 * Runs the backend on a thread of its own and lets a test talk to it through channels. Commands go
 * in through the harness, the recording handlers note what the loop passes them and optionally
 * forward it to the real handlers, and published events come back through polling. The handlers
 * also capture the loop's job sender, which is how the harness injects job events. Set hooks,
 * flags and options before the start, since the loop thread reads them without a common lock. The
 * fixture at the end wraps this into start, then one command at a time with the events it caused.
 */
#include "testing/backend/backend_test_support.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "backend/backend_task.hpp"

// Compiled once here rather than in every test that includes the header:
// the recording handlers' overrides and the harness that runs the backend.
namespace korvel::testing {

void RecordingHandlers::refresh_catalog(LoopContext& ctx, const Url& url) {
  {
    std::lock_guard lock(mutex);
    keep_jobs(ctx);
    refreshed.push_back(url.as_str());
  }
  if (real_catalogs) BackendHandlers::refresh_catalog(ctx, url);
}

void RecordingHandlers::handle_catalog_fetched(LoopContext& ctx, job_event::CatalogFetched event) {
  {
    std::lock_guard lock(mutex);
    keep_jobs(ctx);
    // Copied, not moved, because the real handler may still take the event below.
    fetched.push_back(event);
  }
  if (real_catalogs) BackendHandlers::handle_catalog_fetched(ctx, std::move(event));
}

void RecordingHandlers::start_self_update(const asio::any_io_executor&,
                                          const std::shared_ptr<HttpClient>&, const EventSender&) {
  self_update_started = true;
}

// `mutex` stays locked through the hook and the real handler. It is not recursive, so a hook must
// not call accessors such as `launch_calls()` or `job_sender()`. The hook runs first, so the real
// handler sees its changes to the state.
void RecordingHandlers::handle_install(LoopContext& ctx, const backend_command::Install& cmd) {
  std::lock_guard lock(mutex);
  keep_jobs(ctx);
  installs.push_back(cmd.instance);
  if (install_hook) install_hook(ctx, cmd);
  if (real_operations) BackendHandlers::handle_install(ctx, cmd);
}

void RecordingHandlers::handle_launch(LoopContext& ctx, const std::string& instance,
                                      const std::optional<AccountRef>& account, bool after_install,
                                      const std::optional<LaunchPreparation>& preparation) {
  std::lock_guard lock(mutex);
  keep_jobs(ctx);
  launches.push_back({instance, account, after_install, preparation});
  if (launch_hook) launch_hook(ctx, instance);
  if (real_operations)
    BackendHandlers::handle_launch(ctx, instance, account, after_install, preparation);
}

void RecordingHandlers::handle_add_account(LoopContext& ctx, const AuthProviderConfig& provider) {
  std::lock_guard lock(mutex);
  keep_jobs(ctx);
  if (add_account_hook) add_account_hook(ctx, provider);
  if (real_sign_in) BackendHandlers::handle_add_account(ctx, provider);
}

void RecordingHandlers::handle_retry_local_create(LoopContext& ctx, const std::string& instance) {
  {
    std::lock_guard lock(mutex);
    keep_jobs(ctx);
    // Looked up before the real handler runs, so the record shows what the retry started from; an
    // instance without a record counts as having no stored request.
    const InstanceOps* record = ctx.state.ops.find(instance);
    retries.push_back({instance, record && record->create_request});
  }
  if (real_local_create) BackendHandlers::handle_retry_local_create(ctx, instance);
}

void RecordingHandlers::handle_create_local(LoopContext& ctx,
                                            const backend_command::CreateLocalInstance& cmd) {
  {
    std::lock_guard lock(mutex);
    keep_jobs(ctx);
    if (create_local_hook) create_local_hook(ctx, cmd);
  }
  if (real_local_create) BackendHandlers::handle_create_local(ctx, cmd);
}

// Takes its snapshot of the sign-in state before the real handler can clear it. Unlike most of the
// other overrides, it does not keep the job sender.
void RecordingHandlers::cancel_authentication(LoopContext& ctx) {
  std::lock_guard lock(mutex);
  cancel_auth_calls.push_back({ctx.state.pending_auth_instance, ctx.state.auth_job != nullptr,
                               ctx.state.auth_cancel != nullptr});
  if (real_sign_in) BackendHandlers::cancel_authentication(ctx);
}

void RecordingHandlers::spawn_game_versions_fetch(LoopContext& ctx) {
  {
    std::lock_guard lock(mutex);
    keep_jobs(ctx);
  }
  if (real_version_lists) BackendHandlers::spawn_game_versions_fetch(ctx);
}

Result<void, IoError> RecordingHandlers::restart_launcher() {
  restarted = true;
  return {};
}

// The caller must hold `mutex`. Only the first sender is kept; later contexts leave it alone.
void RecordingHandlers::keep_jobs(LoopContext& ctx) {
  if (!jobs) jobs = ctx.jobs;
}

BackendHarness::BackendHarness(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {
  handlers = std::make_shared<RecordingHandlers>();
}

// Drops the command sender first, so that the backend can see the end of its commands, then waits
// for it. The backend has to end within the limit: otherwise `thread_` stays joinable, and
// destroying a joinable std::thread terminates the process.
BackendHarness::~BackendHarness() {
  close_commands();
  wait_done(std::chrono::seconds(10));
}

void BackendHarness::start(std::chrono::steady_clock::duration period) {
  auto [ctx_tx, ctx_rx] = make_channel<BackendCommand>();
  auto [ev_tx, ev_rx] = make_channel<BackendEvent>();
  commands_ = std::move(ctx_tx);
  events_ = std::move(ev_rx);
  BackendOptions options;
  options.handlers = loop_handlers ? loop_handlers : handlers;
  options.catalog_period = period;
  options.system_secret_store = false;
  options.endpoints = endpoints;
  options.java_vendor_base = java_vendor_base;
  // Runs last, so it can override any option set above.
  if (configure_options) configure_options(options);
  // The channel ends are moved in and the options copied, because this function returns while the
  // thread still uses them.
  thread_ = std::thread([this, rx = std::move(ctx_rx), tx = std::move(ev_tx), options]() mutable {
    asio::io_context io;
    asio::co_spawn(io, backend_run(data_dir_, std::move(rx), std::move(tx), options),
                   [this](std::exception_ptr e, Result<void, GeneralError> r) {
                     std::lock_guard lock(result_mutex_);
                     if (e) {
                       result_text_ = "exception";
                     } else if (!r) {
                       result_text_ = r.error().display();
                     } else {
                       result_text_ = "ok";
                     }
                   });
    io.run();
    // Set only after the completion handler has stored the text, so once `wait_done` returns true,
    // `result()` is final.
    done_ = true;
  });
}

// Polls the channel every millisecond. None means either that time ran out or that the channel
// closed, and a closed channel returns at once. A limit of zero returns none without looking.
std::optional<BackendEvent> BackendHarness::next(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto p = events_.try_receive();
    if (p.status == EventReceiver::Status::Value) return std::move(p.value);
    if (p.status == EventReceiver::Status::Closed) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

// Sends one barrier per channel and collects events until both answers are back, in whichever
// order. For example, A, Skipped, B, JavaResolved with the barrier key yields A and B. On a
// timeout it returns what it has, without reporting a failure.
std::vector<BackendEvent> BackendHarness::settle(std::chrono::milliseconds limit) {
  auto jobs = job_sender();
  if (jobs) jobs->send(job_event::JavaResolved{std::string(kBarrierKey), std::nullopt});
  send(backend_command::ProceedAfterUpdate{});
  bool command_seen = false;
  // Without a job sender no job barrier was sent, so there is none to wait for.
  bool job_seen = !jobs;
  std::vector<BackendEvent> out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!(command_seen && job_seen) && std::chrono::steady_clock::now() < deadline) {
    auto ev = next(std::chrono::milliseconds(50));
    if (!ev) continue;
    // The loop answers the barrier with "skipped"; a self-update job that
    // runs reports other states.
    if (auto* u = std::get_if<backend_event::UpdateState>(&*ev);
        u && u->status.kind == UpdateStatus::Kind::Skipped) {
      // Any skipped update state counts as the barrier's answer and is left out of the result,
      // including one the test caused itself.
      command_seen = true;
    } else if (auto* j = std::get_if<backend_event::JavaResolved>(&*ev);
               j && j->instance_id == kBarrierKey) {
      job_seen = true;
    } else {
      out.push_back(std::move(*ev));
    }
  }
  return out;
}

void BackendHarness::send_job(JobEvent event) {
  auto jobs = job_sender();
  // The command reaches `spawn_game_versions_fetch`, whose override stores the sender; the loop
  // below waits for that to happen on the other thread.
  if (!jobs) {
    // A handler that gets the loop's context keeps its sender.
    send(backend_command::LoadGameVersions{});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(jobs = job_sender()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // A failed assertion returns from this function, so the empty optional is never dereferenced
  // below.
  ASSERT_TRUE(jobs.has_value()) << "the loop never handed out its job sender";
  jobs->send(std::move(event));
}

bool BackendHarness::wait_done(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Joins only after the thread has flagged its end, so a backend that hangs cannot block the
  // caller past the limit. Repeated calls are fine, as a joined thread is no longer joinable.
  if (done_ && thread_.joinable()) thread_.join();
  return done_;
}

std::string BackendHarness::result() {
  std::lock_guard lock(result_mutex_);
  return result_text_;
}

GenerateEndpoints closed_endpoints() {
  auto url = [](const char* path) { return *Url::parse(std::string("http://127.0.0.1:9") + path); };
  GenerateEndpoints e;
  e.version_manifest = url("/mc/game/version_manifest_v2.json");
  e.fabric_meta = url("/v2/versions/loader/");
  e.forge_files = url("/forge/");
  e.forge_maven = url("/maven/");
  e.neoforge_maven = url("/neoforge/");
  e.asset_base = url("/assets/");
  e.library_base = url("/libraries/");
  e.authlib_injector_jar = url("/authlib-injector.jar");
  e.java_vendor = *Url::parse("http://127.0.0.1:9");
  return e;
}

void BackendHarness::send(BackendCommand c) { commands_.send(std::move(c)); }

// The limit applies to each wait, not to the total, so a steady stream of events keeps this going.
std::vector<BackendEvent> BackendHarness::drain(std::chrono::milliseconds quiet) {
  std::vector<BackendEvent> out;
  while (auto ev = next(quiet)) out.push_back(std::move(*ev));
  return out;
}

// With handlers of the test's own, the recording ones never see a loop context, so
// `job_sender_source` has to supply the sender.
std::optional<JobSender> BackendHarness::job_sender() {
  return job_sender_source ? job_sender_source() : handlers->job_sender();
}

std::vector<std::string> notice_texts(const std::vector<BackendEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (auto* n = std::get_if<backend_event::Notice>(&e)) out.push_back(*n->message);
  }
  return out;
}

size_t publications(const std::vector<BackendEvent>& events) {
  size_t n = 0;
  for (const auto& e : events) n += is<backend_event::InstanceCards>(e);
  return n;
}

std::optional<InstanceCard> last_card(const std::vector<BackendEvent>& events,
                                      std::string_view key) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    auto* cards = std::get_if<backend_event::InstanceCards>(&*it);
    if (!cards) continue;
    for (const auto& c : *cards->cards) {
      if (c.key == key) return c;
    }
    // Only the latest publication counts: a card present in an earlier one but missing here has
    // gone, so the search stops.
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<AccountSummary> last_accounts(const std::vector<BackendEvent>& events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (auto* a = std::get_if<backend_event::Accounts>(&*it)) return *a->accounts;
  }
  return {};
}

void BackendTest::SetUp() {
  setenv("LC_ALL", "en_US.UTF-8", 1);
  set_ui_language(UiLanguage::English);
  write_text(data() / "data_format", "1\n");
}

// Only writes the file, so call it before `start` if the backend is to find the instance at
// start-up.
void BackendTest::add_alpha() {
  write_text(
      alpha() / "local_instance.json",
      std::string(R"({"handle":")") + std::string(kAlphaHandle) + R"(","state":"installed"})");
}

BackendHarness& BackendTest::start(const std::function<void(RecordingHandlers&)>& configure) {
  // On a second call the old harness is destroyed here, which waits for its backend to end before
  // the new one starts on the directory.
  harness_ = std::make_unique<BackendHarness>(data());
  if (configure) configure(*harness_->handlers);
  harness_->start();
  // Takes the start-up events out of the channel, so that a later `run` does not return them as
  // its own.
  startup_events_ = harness_->settle();
  return *harness_;
}

// Needs `start` first, as `harness_` is null until then.
std::vector<BackendEvent> BackendTest::run(BackendCommand c) {
  harness_->send(std::move(c));
  return harness_->settle();
}
}  // namespace korvel::testing
