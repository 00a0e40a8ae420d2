/*
 * Makes an event channel, keeps the sending end and starts a pump that carries what arrives into
 * the given handles.
 */
#include "testing/frontend/ui_test.hpp"

namespace korvel::testing {

EventFeed::EventFeed(const FrontendHandles& handles) {
  auto [tx, rx] = make_channel<BackendEvent>();
  sender_ = std::move(tx);
  pump_ = std::make_unique<EventPump>(std::move(rx), handles, [] {});
  pump_->start();
}

EventFeed::~EventFeed() = default;

bool EventFeed::send(BackendEvent event) { return sender_.send(std::move(event)); }

}  // namespace korvel::testing
