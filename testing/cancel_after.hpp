#pragma once
// Running a task that the test cancels once something has happened (a
// request has reached a fake server, the flow has called back), as a job
// that is cancelled runs.

#include <asio/cancellation_signal.hpp>
#include <asio/io_context.hpp>

#include "utils/runtime.hpp"

namespace korvel::testing {

class CancellableRun {
 public:
  // Cancels the task at its next turn, as a job's abort does; from any
  // thread (it is posted to the run).
  void cancel();
  // Runs `task` on a fresh io_context until it ends; true when it ended
  // before a cancel (a cancelled task may still end after it).
  bool run(Task<void> task);

 private:
  asio::io_context io_;
  asio::cancellation_signal signal_;
  bool ended_ = false;
  bool cancelled_ = false;
};

}  // namespace korvel::testing
