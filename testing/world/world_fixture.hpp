#pragma once
// The fixture of the end-to-end tests: the real backend task on a fresh
// data directory, every endpoint on the loopback test world, driven by
// commands and judged by the events it publishes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "testing/backend/backend_test_support.hpp"
#include "testing/world/world_backend.hpp"
#include "utils/ui_language.hpp"

namespace korvel::testing {

namespace fs = std::filesystem;

inline constexpr auto kInstallLimit = std::chrono::seconds(120);

std::vector<std::string> labels_of(const std::vector<BackendEvent>& events, const std::string& key);

bool card_has(const BackendEvent& e, const std::string& key,
              const std::function<bool(const InstanceCard&)>& pred);

inline bool status_is(const InstanceCard& c, InstanceStatusKind kind) {
  return c.status.kind == kind;
}

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override;

  fs::path data() const { return dir / "data"; }
  fs::path instance(std::string_view id) const { return data() / "instances" / id; }
  fs::path game(std::string_view id) const { return instance(id) / "minecraft"; }

  // Starts the real backend on the data directory, every endpoint on the
  // world and the launcher's own server on a port where nothing listens.
  BackendHarness& start();

  // Events until one holds for `pred` (kept in `seen`); fails the test when
  // none comes in time.
  std::vector<BackendEvent> await(const std::function<bool(const BackendEvent&)>& pred,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Adds the world's backend and waits for its three cards.
  std::vector<BackendEvent> add_world_backend();

  // Events until the card of `key` ends installed or failed.
  std::vector<BackendEvent> await_install_end(const std::string& key);

  // Installs `id` as the card's button does, with the launch afterwards
  // switched off as the player may, and waits for its card to end
  // installed or failed.
  std::vector<BackendEvent> install(std::string_view id, bool hard = false);

  // The test's own last word on the backend's options, set before `start`.
  std::function<void(BackendOptions&)> adjust_options;
  TempDir dir{"korvel-world-e2e"};
  ClosedPort closed;
  std::unique_ptr<TestWorld> world;
  std::shared_ptr<WorldHandlers> handlers;
  std::unique_ptr<BackendHarness> harness;
  std::vector<BackendEvent> seen;
};

}  // namespace korvel::testing
