#include "testing/world/world_backend.hpp"

#include "auth/flow.hpp"
#include "backend/world_services.hpp"

namespace korvel::testing {

WorldSetup::WorldSetup(const TestWorld& world)
    : world_(world), handlers_(std::make_shared<WorldHandlers>(world)) {}

void WorldSetup::configure(BackendOptions& options) const {
  options.handlers = handlers_;
  // Every address as a development run against the world derives it; then
  // the sign-in's virtual clock and stand-in browser.
  point_at_world(options, *Url::parse(world_.base_url()));
  options.auth_services = world_.auth_services();
  options.system_secret_store = false;
  options.launcher_server_base =
      *Url::parse("http://localhost:" + std::to_string(closed_.port()) + "/");
}

}  // namespace korvel::testing
