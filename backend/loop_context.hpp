#pragma once
// What the command loop hands every command and handler: its state, the
// services its jobs share, and its executor. No job's header comes in
// here; each handler file includes the job it spawns.

#include <asio/any_io_executor.hpp>
#include <memory>

#include "backend/backend_state.hpp"
#include "backend/job_services.hpp"

namespace korvel {

struct LoopContext {
  BackendState& state;
  // Made once by the loop; every job it spawns shares it.
  std::shared_ptr<const JobServices> services;
  // Where handlers spawn their jobs: the loop's own executor.
  asio::any_io_executor executor;
  // The services' senders, for the commands that answer the UI or the loop.
  const EventSender& events = services->ui_events;
  const JobSender& jobs = services->job_events;
};

}  // namespace korvel
