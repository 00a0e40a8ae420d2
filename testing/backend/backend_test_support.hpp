#pragma once
// Drives the backend task on a temporary data directory with a fake UI side:
// the test sends commands and job events and reads the events the backend
// publishes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_handlers.hpp"
#include "testing/files.hpp"
#include "testing/temp_dir.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
struct BackendOptions;
}  // namespace korvel

namespace korvel::testing {

// A job as the state holds it: counts aborts and tells when the state let go.
class FakeJob : public JobControl {
 public:
  struct Flags {
    std::atomic<int> aborts{0};
    std::atomic<bool> released{false};
  };
  explicit FakeJob(std::shared_ptr<Flags> flags) : flags_(std::move(flags)) {}
  ~FakeJob() override { flags_->released = true; }
  void abort() override { ++flags_->aborts; }

 private:
  std::shared_ptr<Flags> flags_;
};

// A stop signal that records its completion (the release of its last holder).
inline std::shared_ptr<void> stop_signal(std::shared_ptr<std::atomic<bool>> completed) {
  return std::shared_ptr<void>(nullptr, [completed](void*) { *completed = true; });
}

struct LaunchCall {
  std::string instance;
  std::optional<AccountRef> account;
  bool after_install = false;
  std::optional<LaunchPreparation> preparation;
};

// What the sign-in cancel handler found in the state when it was called.
struct CancelAuthCall {
  std::optional<std::string> pending_instance;
  bool auth_job = false;
  bool auth_cancel = false;
};

// Handlers that record what the loop handed them. Each keeps the loop's job
// sender, as the real handlers clone it into the jobs they spawn; the hooks
// run on the loop and stand in for a handler's own changes to the state.
// With `real_catalogs` set, catalog refreshes and their results also go to
// the backend's own handlers; with `real_operations`, installs and launches;
// with `real_sign_in`, adding an account and cancelling a sign-in; with
// `real_local_create`, creating and retrying a local instance.
class RecordingHandlers : public BackendHandlers {
 public:
  void refresh_catalog(LoopContext& ctx, const Url& url) override;
  void handle_catalog_fetched(LoopContext& ctx, job_event::CatalogFetched event) override;
  void start_self_update(const asio::any_io_executor&, const std::shared_ptr<HttpClient>&,
                         const EventSender&) override;
  void handle_install(LoopContext& ctx, const backend_command::Install& cmd) override;
  void handle_launch(LoopContext& ctx, const std::string& instance,
                     const std::optional<AccountRef>& account, bool after_install,
                     const std::optional<LaunchPreparation>& preparation) override;
  void handle_add_account(LoopContext& ctx, const AuthProviderConfig& provider) override;
  void handle_retry_local_create(LoopContext& ctx, const std::string& instance) override;
  void handle_create_local(LoopContext& ctx,
                           const backend_command::CreateLocalInstance& cmd) override;
  void cancel_authentication(LoopContext& ctx) override;
  // The harness's way to the loop's job sender; a real fetch only when asked.
  void spawn_game_versions_fetch(LoopContext& ctx) override;
  Result<void, IoError> restart_launcher() override;

  std::vector<std::string> refreshed_urls() {
    std::lock_guard lock(mutex);
    return refreshed;
  }
  std::vector<LaunchCall> launch_calls() {
    std::lock_guard lock(mutex);
    return launches;
  }
  std::vector<CancelAuthCall> cancel_auth() {
    std::lock_guard lock(mutex);
    return cancel_auth_calls;
  }
  std::optional<JobSender> job_sender() {
    std::lock_guard lock(mutex);
    return jobs;
  }

  std::mutex mutex;
  std::vector<std::string> refreshed;
  std::vector<job_event::CatalogFetched> fetched;
  std::vector<std::string> installs;
  std::vector<LaunchCall> launches;
  // Each retry with whether a stored request for it was there.
  std::vector<std::pair<std::string, bool>> retries;
  std::vector<CancelAuthCall> cancel_auth_calls;
  std::optional<JobSender> jobs;
  // Set before the backend starts.
  std::function<void(LoopContext&, const backend_command::Install&)> install_hook;
  std::function<void(LoopContext&, const std::string&)> launch_hook;
  std::function<void(LoopContext&, const AuthProviderConfig&)> add_account_hook;
  std::function<void(LoopContext&, const backend_command::CreateLocalInstance&)> create_local_hook;
  std::atomic<bool> self_update_started{false};
  std::atomic<bool> restarted{false};
  // Set before the backend starts.
  bool real_catalogs = false;
  bool real_version_lists = false;
  bool real_operations = false;
  bool real_sign_in = false;
  bool real_local_create = false;

 private:
  void keep_jobs(LoopContext& ctx);
};

// One field of the state's records by key: what a map of that field alone
// would hold.
template <class T>
std::map<std::string, T> ops_field(const BackendState& state,
                                   std::optional<T> InstanceOps::*field) {
  std::map<std::string, T> out;
  for (const auto& [key, record] : state.ops) {
    if (record.*field) out.emplace(key, *(record.*field));
  }
  return out;
}

template <class T>
bool is(const BackendEvent& e) {
  return std::holds_alternative<T>(e);
}

// Every service of the endpoints on a loopback port nobody listens on, so a
// test that forgets to point one at its fake fails instead of going out.
GenerateEndpoints closed_endpoints();

class BackendHarness {
 public:
  explicit BackendHarness(std::filesystem::path data_dir);
  ~BackendHarness();

  void start(std::chrono::steady_clock::duration period = std::chrono::hours(1));

  void send(BackendCommand c);

  // Set before the backend starts.
  GenerateEndpoints endpoints = closed_endpoints();
  Url java_vendor_base = *Url::parse("http://127.0.0.1:9");
  // Handlers of the test's own instead of the recording ones, with where
  // the loop's job sender is found; and the last word on the options.
  std::shared_ptr<BackendHandlers> loop_handlers;
  std::function<std::optional<JobSender>()> job_sender_source;
  std::function<void(BackendOptions&)> configure_options;
  void close_commands() { commands_ = CommandSender(); }

  // The next event, waiting at most `limit`.
  std::optional<BackendEvent> next(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Events until `pred` holds for one (included) or the time runs out.
  template <class Pred>
  std::vector<BackendEvent> until(Pred pred,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::vector<BackendEvent> out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto ev = next(std::chrono::milliseconds(50));
      if (!ev) continue;
      out.push_back(std::move(*ev));
      if (pred(out.back())) break;
    }
    return out;
  }

  // A job event the loop answers at once and that changes nothing.
  static constexpr std::string_view kBarrierKey = "barrier:job-channel";

  // Everything the commands and job events sent so far (and start-up)
  // caused. Each channel is taken in order, so a barrier sent on each comes
  // back after all that went before it. Not for a backend that drops
  // commands.
  std::vector<BackendEvent> settle(std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Sends a job event the way a job does, through the loop's own job sender.
  void send_job(JobEvent event);

  // Events that arrive within `quiet` of each other, until none does.
  std::vector<BackendEvent> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

  std::optional<JobSender> job_sender();

  bool wait_done(std::chrono::milliseconds limit);

  std::string result();

  std::shared_ptr<RecordingHandlers> handlers;

 private:
  std::filesystem::path data_dir_;
  CommandSender commands_;
  EventReceiver events_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::mutex result_mutex_;
  std::string result_text_;
};

std::vector<std::string> notice_texts(const std::vector<BackendEvent>& events);

// How many times the whole state was published.
size_t publications(const std::vector<BackendEvent>& events);

// The card with `key` in the last publication of the cards, if any.
std::optional<InstanceCard> last_card(const std::vector<BackendEvent>& events,
                                      std::string_view key);

// The accounts of the last publication (none when nothing was published).
std::vector<AccountSummary> last_accounts(const std::vector<BackendEvent>& events);

// The handle of the local instance "alpha" that `BackendTest::add_alpha` writes.
inline constexpr std::string_view kAlphaHandle = "local:11111111-2222-4333-8444-555555555555";

// A data directory with the current marker, English texts, and a backend
// started on it by the test.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::filesystem::path data() const { return dir_->path() / "data"; }
  std::filesystem::path alpha() const { return data() / "instances" / "alpha"; }
  void add_alpha();
  // Starts the backend and waits for the start-up publications to pass;
  // `configure` sets the handlers up first.
  BackendHarness& start(const std::function<void(RecordingHandlers&)>& configure = {});
  // The events `start` waited through, and then those until `pred` holds
  // for one, unless one of the former held already.
  template <class Pred>
  std::vector<BackendEvent> since_start_until(
      Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::vector<BackendEvent> out = startup_events_;
    if (std::none_of(out.begin(), out.end(), pred)) {
      auto more = harness_->until(pred, limit);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
  // The events that one command causes.
  std::vector<BackendEvent> run(BackendCommand c);

  // Replaced by tests that need a fresh data directory per case.
  std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
  std::unique_ptr<BackendHarness> harness_;
  std::vector<BackendEvent> startup_events_;
};

}  // namespace korvel::testing
