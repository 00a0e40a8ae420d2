/*
 * Runs one task on an io_context of its own and cancels it through an asio signal. cancel() posts
 * its work, so the flags change only on the thread inside run() and need no lock. Neither flag is
 * reset, so an object serves one run.
 */
#include "testing/cancel_after.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/post.hpp>
#include <exception>

namespace korvel::testing {

void CancellableRun::cancel() {
  asio::post(io_, [this] {
    // A cancel that arrives after the end changes nothing, so run() still gives true.
    if (ended_ || cancelled_) return;
    cancelled_ = true;
    signal_.emit(asio::cancellation_type::terminal);
  });
}

bool CancellableRun::run(Task<void> task) {
  std::exception_ptr error;
  asio::co_spawn(io_, std::move(task),
                 asio::bind_cancellation_slot(signal_.slot(), [this, &error](std::exception_ptr e) {
                   ended_ = true;
                   // The cancellation's own error is how a cancelled task ends.
                   if (!cancelled_) error = e;
                 }));
  io_.run();
  if (error) std::rethrow_exception(error);
  return !cancelled_;
}

}  // namespace korvel::testing
