#pragma once
// The backend on its asynchronous runtime: started before the window, with
// the UI's channel ends handed to whoever plays the UI, and stopped after
// the window loop has ended and the UI has let go of its ends.

#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_handlers.hpp"
#include "backend/backend_task.hpp"

namespace korvel {

// Handlers of this process: everything the backend cannot do itself yet.
class ProcessHandlers : public BackendHandlers {};

class BackendHost {
 public:
  // Starts max(2, cores) workers and the backend task on them. A backend
  // that ends with an error is logged and tells the UI in one error notice.
  explicit BackendHost(std::filesystem::path data_dir, BackendOptions options = {});
  ~BackendHost();
  BackendHost(const BackendHost&) = delete;
  BackendHost& operator=(const BackendHost&) = delete;

  // The UI's ends, taken once each.
  CommandSender take_commands() { return std::move(commands_); }
  EventReceiver take_events() { return std::move(events_); }

  // Waits at most `limit` for the backend task to end.
  bool wait_finished(std::chrono::milliseconds limit);

  // Lets go of the UI ends still held here (which ends the command loop),
  // gives the backend `grace` to finish, then stops the runtime and joins
  // its workers. Once only; later calls do nothing.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::vector<std::thread> workers_;
  CommandSender commands_;
  EventReceiver events_;
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
  bool stopped_ = false;
};

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it
// starts from now on, and reads them from a descriptor instead; the window
// loop watches it. Made before any other thread.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int fd() const { return fd_; }
  // The signal that arrived, or 0.
  int take() const;

 private:
  int fd_ = -1;
};

}  // namespace korvel
