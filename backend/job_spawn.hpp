#pragma once
// Spawning an operation's job so that the state can abort it, and the
// report of its end.

#include <asio/any_io_executor.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "backend/backend_state.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Set once the job is aborted; a job checks it before it reports, since the
// operation it would report on is gone.
using AbortFlag = std::shared_ptr<const std::atomic<bool>>;

// Runs `make(flag)` on its own strand of `executor`. `abort` cancels the job
// at its next suspension point; dropping the handle lets it run on.
JobHandle spawn_job(const asio::any_io_executor& executor,
                    std::function<Task<void>(AbortFlag)> make);

// Reports an install's or a creation's end as one `JobFinished` under `key`
// and `op`, a failure as its whole chain.
void send_job_finished(const JobSender& jobs, std::string key, OpId op,
                       Result<InstallOutcome, GeneralError> outcome);

}  // namespace korvel
