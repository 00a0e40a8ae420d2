/*
 * Runs the backend coroutine on a pool of threads that share one io_context, and keeps the UI's
 * channel ends until they are taken. The coroutine's completion handler reports a failure, then
 * sets finished_ under mutex_, which wait_finished waits for and stop allows its grace for.
 * StopSignals stands apart and turns SIGINT and SIGTERM into reads from a descriptor.
 */
#include "launcher/backend_host.hpp"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>

#include "utils/logging.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher";

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

BackendHost::BackendHost(std::filesystem::path data_dir, BackendOptions options) {
  if (!options.handlers) options.handlers = std::make_shared<ProcessHandlers>();
  // Keeps io_.run() from returning when the context runs out of work, which would end the workers
  // early.
  guard_.emplace(asio::make_work_guard(io_));
  auto [commands_tx, commands_rx] = make_channel<BackendCommand>();
  auto [events_tx, events_rx] = make_channel<BackendEvent>();
  commands_ = std::move(commands_tx);
  events_ = std::move(events_rx);
  // The completion's own sender, released once it has run, so that it
  // keeps the event channel open no longer than the backend does.
  auto notice_tx = std::make_shared<EventSender>(events_tx);
  asio::co_spawn(
      io_, backend_run(std::move(data_dir), std::move(commands_rx), std::move(events_tx), options),
      [this, notice_tx](std::exception_ptr e, Result<void, GeneralError> result) mutable {
        std::optional<std::string> failure;
        if (e) {
          log_error(kTarget, "Launcher backend stopped with an error: {}", "unexpected exception");
          failure = "unexpected exception";
        } else if (!result) {
          log_error(kTarget, "Launcher backend stopped with an error: {:?}", result.error());
          failure = result.error().display();
        }
        // Else the window would sit on its first page with no word of why.
        if (failure) {
          notice_tx->send(backend_event::Notice{
              share_text(tr_format("Бэкенд лаунчера остановился с ошибкой: {}",
                                   "Launcher backend stopped with an error: {}", *failure)),
              NotificationSeverity::Error});
        }
        *notice_tx = EventSender();
        {
          // Set under the mutex, or a waiter that has just seen false could miss the notify and
          // sleep out its limit.
          std::lock_guard lock(mutex_);
          finished_ = true;
        }
        finished_cv_.notify_all();
      });
  // hardware_concurrency may answer 0 when the count is unknown, which gives 2 here; 8 cores give
  // 8.
  unsigned n = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { io_.run(); });
}

BackendHost::~BackendHost() { stop(); }

bool BackendHost::wait_finished(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return finished_cv_.wait_for(lock, limit, [this] { return finished_; });
}

void BackendHost::stop(std::chrono::milliseconds grace) {
  if (stopped_) return;
  stopped_ = true;
  // Closing the command channel ends the backend's loop.
  commands_ = CommandSender();
  events_ = EventReceiver();
  // The answer is not needed: a backend that outlasts the grace is cut off by io_.stop(), and the
  // joins then wait for handlers already running.
  wait_finished(grace);
  guard_.reset();
  io_.stop();
  for (auto& w : workers_) w.join();
}

StopSignals::StopSignals() {
  sigset_t set = stop_signal_set();
  // Unblocked, the signals would take their usual action instead of waiting for the descriptor.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
  if (fd_ >= 0) close(fd_);
}

int StopSignals::take() const {
  signalfd_siginfo info{};
  // With nothing pending the non-blocking read fails, which gives 0; otherwise one signal is taken
  // per call.
  if (read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace korvel
