/*
 * Runs backend_run on a thread of its own with its own io_context, while the test thread talks to
 * it through a command channel and an event channel. A test calls start() first, then sends
 * commands and collects events with the polling readers. The backend is given the same handlers
 * object the harness exposes, so a test can read its records while the loop still runs. Closing
 * the command channel is how the harness asks the loop to end, and once wait_done() has returned
 * true the text from result() is final.
 */
#pragma once
// Drives the backend task on a temporary data directory with a fake UI side:
// the test sends commands and reads the events the backend publishes.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_task.hpp"
#include "testing/temp_dir.hpp"

namespace korvel::testing {

// Handlers that record what the loop handed them.
class RecordingHandlers : public CommandHandlers {
 public:
  void refresh_catalog(LoopContext&, const Url& url) override {
    std::lock_guard lock(mutex);
    refreshed.push_back(url.as_str());
  }
  void start_self_update(const std::shared_ptr<HttpClient>&, const EventSender&) override {
    self_update_started = true;
  }
  void handle_install(LoopContext& ctx, const backend_command::Install& cmd) override {
    std::lock_guard lock(mutex);
    installs.push_back(cmd.instance);
    // The hook runs with `mutex` held, so it must not call refreshed_urls() or lock `mutex`
    // itself: std::mutex is not recursive.
    if (install_hook) install_hook(ctx, cmd);
  }
  Result<void, IoError> restart_launcher() override {
    restarted = true;
    return {};
  }

  // Returns a copy made under the lock, so the caller can walk it while the loop thread adds more.
  std::vector<std::string> refreshed_urls() {
    std::lock_guard lock(mutex);
    return refreshed;
  }

  std::mutex mutex;
  std::vector<std::string> refreshed;
  std::vector<std::string> installs;
  std::function<void(LoopContext&, const backend_command::Install&)> install_hook;
  std::atomic<bool> self_update_started{false};
  std::atomic<bool> restarted{false};
};

// A file that cannot be opened reads as an empty string, the same as an empty file. Binary mode
// keeps line endings as they are on disk.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates missing parent directories first, since ofstream does not, and replaces any earlier
// content.
inline void write_text(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
}

template <class T>
bool is(const BackendEvent& e) {
  return std::holds_alternative<T>(e);
}

class BackendHarness {
 public:
  explicit BackendHarness(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {
    handlers = std::make_shared<RecordingHandlers>();
  }
  // The commands are closed before the wait, because the loop would otherwise go on waiting for
  // the next one.
  ~BackendHarness() {
    close_commands();
    wait_done(std::chrono::seconds(10));
  }

  void start(std::chrono::steady_clock::duration period = std::chrono::hours(1)) {
    auto [ctx_tx, ctx_rx] = make_channel<BackendCommand>();
    auto [ev_tx, ev_rx] = make_channel<BackendEvent>();
    commands_ = std::move(ctx_tx);
    events_ = std::move(ev_rx);
    BackendOptions options;
    options.handlers = handlers;
    options.catalog_period = period;
    options.system_secret_store = false;
    // The lambda owns its channel ends and is mutable so that it can move them on into the
    // coroutine.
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
      // Set only after io.run() has returned, so the completion handler has stored its text and no
      // work is left on this io_context, detached jobs included.
      done_ = true;
    });
  }

  void send(BackendCommand c) { commands_.send(std::move(c)); }
  void close_commands() { commands_ = CommandSender(); }

  // The next event, waiting at most `limit`.
  std::optional<BackendEvent> next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto p = events_.try_receive();
      if (p.status == EventReceiver::Status::Value) return std::move(p.value);
      // A closed channel and a timeout both come back as nullopt, so a caller cannot tell them
      // apart.
      if (p.status == EventReceiver::Status::Closed) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }

  // Events until `pred` holds for one (included) or the time runs out.
  template <class Pred>
  std::vector<BackendEvent> until(Pred pred,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::vector<BackendEvent> out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Short waits let the outer deadline be checked often; the total can exceed `limit` by about
      // one 50 ms slice.
      auto ev = next(std::chrono::milliseconds(50));
      if (!ev) continue;
      out.push_back(std::move(*ev));
      if (pred(out.back())) break;
    }
    return out;
  }

  // Everything the commands sent so far (and start-up) caused: the loop takes
  // commands in order and answers this one at once, so its answer comes last.
  // Not for a backend that drops commands.
  std::vector<BackendEvent> settle(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    send(backend_command::ProceedAfterUpdate{});
    auto out =
        until([](const BackendEvent& e) { return is<backend_event::UpdateState>(e); }, limit);
    // Removes the answer to the command sent above. After a timeout the last event is another kind
    // and stays.
    if (!out.empty() && is<backend_event::UpdateState>(out.back())) out.pop_back();
    return out;
  }

  // Events that arrive within `quiet` of each other, until none does.
  std::vector<BackendEvent> drain(
      std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
    // The quiet time starts again after each event and there is no overall limit: events 150 ms
    // apart keep a 200 ms drain going.
    std::vector<BackendEvent> out;
    while (auto ev = next(quiet)) out.push_back(std::move(*ev));
    return out;
  }

  bool wait_done(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The joinable() check lets the destructor call this again after a test has already joined the
    // thread.
    if (done_ && thread_.joinable()) thread_.join();
    return done_;
  }

  std::string result() {
    std::lock_guard lock(result_mutex_);
    return result_text_;
  }

  std::shared_ptr<RecordingHandlers> handlers;

 private:
  std::filesystem::path data_dir_;
  CommandSender commands_;
  EventReceiver events_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::mutex result_mutex_;
  // Empty until the backend's coroutine has completed.
  std::string result_text_;
};

inline std::vector<std::string> notice_texts(const std::vector<BackendEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    // Requires a non-null message in each notice, as it is dereferenced unchecked.
    if (auto* n = std::get_if<backend_event::Notice>(&e)) out.push_back(*n->message);
  }
  return out;
}

// Identifies an event by its variant alternative, so sequences can be compared without their
// payloads.
inline size_t kind_index(const BackendEvent& e) { return e.index(); }

}  // namespace korvel::testing
