#pragma once
// The real backend task against the test world: the backend's own handlers
// with every endpoint on the world, the self-update asking the world's
// update server, and a restart that is only recorded. Included by tests.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "backend/backend_handlers.hpp"
#include "backend/backend_task.hpp"
#include "backend/install/local_create.hpp"
#include "backend/update.hpp"
#include "testing/http_server.hpp"
#include "testing/world/test_world.hpp"

namespace korvel::testing {

// What the self-update asks of the system, with no development or package
// marker and a restart that is recorded instead of made.
inline SelfUpdateServices world_update_services(std::shared_ptr<std::atomic<int>> restarts) {
  SelfUpdateServices s = SelfUpdateServices::system();
  s.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  s.path_exists = [](const std::filesystem::path&) { return false; };
  s.restart = [restarts]() -> Result<void, IoError> {
    ++*restarts;
    return {};
  };
  return s;
}

class WorldHandlers : public BackendHandlers {
 public:
  explicit WorldHandlers(const TestWorld& world) : update_(world.update_config()) {}

  void refresh_catalog(LoopContext& ctx, const Url& url) override {
    keep(ctx);
    BackendHandlers::refresh_catalog(ctx, url);
  }
  void handle_install(LoopContext& ctx, const backend_command::Install& cmd) override {
    keep(ctx);
    BackendHandlers::handle_install(ctx, cmd);
  }
  void spawn_game_versions_fetch(LoopContext& ctx) override {
    keep(ctx);
    BackendHandlers::spawn_game_versions_fetch(ctx);
  }
  void start_self_update(const asio::any_io_executor& executor,
                         const std::shared_ptr<HttpClient>& http,
                         const EventSender& events) override {
    korvel::start_self_update(executor, http, events, update_,
                              world_update_services(update_restarts));
  }
  Result<void, IoError> restart_launcher() override {
    ++restarts;
    return {};
  }

  std::optional<JobSender> job_sender() {
    std::lock_guard lock(mutex_);
    return jobs_;
  }

  std::atomic<int> restarts{0};
  std::shared_ptr<std::atomic<int>> update_restarts = std::make_shared<std::atomic<int>>(0);

 private:
  void keep(LoopContext& ctx) {
    std::lock_guard lock(mutex_);
    if (!jobs_) jobs_ = ctx.jobs;
  }

  SelfUpdateConfig update_;
  std::mutex mutex_;
  std::optional<JobSender> jobs_;
};

// The launcher's set-up on the world, the one every driver of the backend
// on it uses (the end-to-end tests' harness, the window's launcher and the
// benchmarks): the world's handlers, every endpoint on the world, no
// system secret store, and the launcher's own server on a closed port of
// "localhost", so its label differs from the world's.
class WorldSetup {
 public:
  explicit WorldSetup(const TestWorld& world);
  WorldSetup(const WorldSetup&) = delete;
  WorldSetup& operator=(const WorldSetup&) = delete;

  // Sets the handlers and every endpoint of `options`.
  void configure(BackendOptions& options) const;
  const std::shared_ptr<WorldHandlers>& handlers() const { return handlers_; }

 private:
  const TestWorld& world_;
  ClosedPort closed_;
  std::shared_ptr<WorldHandlers> handlers_;
};

// A machine without Java: nothing recorded and no PATH, so a runtime can
// only come from the vendor.
inline JavaSearchPlaces no_installed_java() {
  return {{}, [](const char*) -> std::optional<std::string> { return std::nullopt; }};
}

}  // namespace korvel::testing
