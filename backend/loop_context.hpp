#pragma once
// What the command loop hands every command and handler: its state, its two
// senders, its executor and the places its jobs reach out to. No job's
// header comes in here; each handler file includes the job it spawns.

#include <asio/any_io_executor.hpp>

#include "backend/backend_state.hpp"
#include "generate/endpoints.hpp"
#include "utils/java.hpp"
#include "utils/java_installation.hpp"

namespace korvel {

struct LoopContext {
  BackendState& state;
  const EventSender& events;
  const JobSender& jobs;
  // What the sign-ins that handlers start (adding an account, a launch) talk to.
  const AuthServices& auth_services;
  // Where a missing Java runtime is looked up when the instance lists none.
  Url java_vendor_base = default_java_vendor_base_url();
  // Where handlers spawn their jobs: the loop's own executor.
  asio::any_io_executor executor;
  // The game vendor's and the loaders' services (version lists, generation).
  GenerateEndpoints endpoints = GenerateEndpoints::production();
  // Where the Java steps of jobs look for installed runtimes.
  JavaSearchPlaces java_search = host_java_search_places();
};

}  // namespace korvel
