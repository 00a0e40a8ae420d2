/*
 * Joins a `WorldSetup` and a `BackendHarness`: the constructor hangs the setup's handlers and
 * options on the harness and starts it. Commands and event reads then go straight to the harness,
 * while the restart counts are read from the setup's handlers.
 */
#include "testing/world/world_harness.hpp"

#include "testing/backend/backend_test_support.hpp"
#include "testing/world/world_backend.hpp"

namespace korvel::testing {

WorldHarness::WorldHarness(const TestWorld& world, const std::filesystem::path& data,
                           const std::function<void(BackendOptions&)>& adjust)
    : setup_(std::make_unique<WorldSetup>(world)),
      harness_(std::make_unique<BackendHarness>(data)) {
  harness_->loop_handlers = setup_->handlers();
  harness_->job_sender_source = [h = setup_->handlers()] { return h->job_sender(); };
  // Holds its own copy of `adjust`, which may be a temporary of the caller. It runs after
  // `configure`, so its values win.
  harness_->configure_options = [this, adjust](BackendOptions& options) {
    setup_->configure(options);
    if (adjust) adjust(options);
  };
  // Last, once the hooks above are in place.
  harness_->start();
}

// Defined here, where both held types are complete; the header only declares them, and
// `unique_ptr` cannot delete an incomplete type.
WorldHarness::~WorldHarness() = default;

void WorldHarness::send(BackendCommand command) { harness_->send(std::move(command)); }

std::optional<BackendEvent> WorldHarness::next(std::chrono::milliseconds limit) {
  return harness_->next(limit);
}

std::vector<BackendEvent> WorldHarness::until(const std::function<bool(const BackendEvent&)>& pred,
                                              std::chrono::milliseconds limit) {
  return harness_->until(pred, limit);
}

std::vector<BackendEvent> WorldHarness::settle(std::chrono::milliseconds limit) {
  return harness_->settle(limit);
}

int WorldHarness::restarts() const { return setup_->handlers()->restarts.load(); }

int WorldHarness::update_restarts() const { return setup_->handlers()->update_restarts->load(); }

}  // namespace korvel::testing
