/*
 * Starts a coroutine on a strand of its own, returns a handle that can abort it, and packs an
 * install's outcome into a JobFinished event. The handle, the completion handler and a posted
 * abort share one JobState, so the signal lives until the last of them is gone.
 */
#include "backend/job_spawn.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

namespace korvel {
namespace {

struct JobState {
  asio::cancellation_signal signal;
  std::shared_ptr<std::atomic<bool>> aborted = std::make_shared<std::atomic<bool>>(false);
};

class SpawnedJob final : public JobControl {
 public:
  SpawnedJob(asio::strand<asio::any_io_executor> strand, std::shared_ptr<JobState> state)
      : strand_(std::move(strand)), state_(std::move(state)) {}
  void abort() override {
    // The flag is set at once on the caller's thread, before the posted signal runs. The exchange
    // lets only the first call post.
    if (state_->aborted->exchange(true)) return;
    // The signal is only touched on the job's strand.
    asio::post(strand_, [state = state_] { state->signal.emit(asio::cancellation_type::all); });
  }

 private:
  asio::strand<asio::any_io_executor> strand_;
  std::shared_ptr<JobState> state_;
};

}  // namespace

JobHandle spawn_job(const asio::any_io_executor& executor,
                    std::function<Task<void>(AbortFlag)> make) {
  auto strand = asio::make_strand(executor);
  auto state = std::make_shared<JobState>();
  // The handler's copy of the state keeps the signal behind the slot alive until the coroutine
  // completes, even when the handle was dropped long before.
  asio::co_spawn(strand, make(state->aborted),
                 asio::bind_cancellation_slot(state->signal.slot(),
                                              [state](std::exception_ptr) { /* ends quietly */ }));
  return std::make_shared<SpawnedJob>(strand, state);
}

void send_job_finished(const JobSender& jobs, std::string key, OpId op,
                       Result<InstallOutcome, GeneralError> outcome) {
  job_event::JobFinished finished{std::move(key), {}, false, op};
  if (outcome) {
    finished.result = std::move(*outcome);
  } else {
    // The player reads it in the notice and the instance's details.
    finished.result = share_text(error_chain_text(outcome.error()));
  }
  jobs.send(std::move(finished));  // a closed loop drops it
}

}  // namespace korvel
