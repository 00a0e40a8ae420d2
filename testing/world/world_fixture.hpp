#pragma once
// The fixture of the end-to-end tests: the real backend task on a fresh
// data directory, set up on the loopback test world as the launcher sets it
// up, driven by commands and judged by the events it publishes. Declared
// without the backend's headers; a test includes what else it reads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/events.hpp"
#include "testing/files.hpp"
#include "testing/temp_dir.hpp"
#include "testing/world/test_world.hpp"
#include "testing/world/world_harness.hpp"

namespace korvel {
class TokenProtector;
}  // namespace korvel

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

  // Starts the real backend on the data directory, set up on the world.
  WorldHarness& start();

  // Events until one holds for `pred` (kept in `seen`); fails the test when
  // none comes in time.
  std::vector<BackendEvent> await(const std::function<bool(const BackendEvent&)>& pred,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Everything sent so far handled (the harness's `settle`); the events
  // are kept in `seen` too.
  std::vector<BackendEvent> settle_and_keep();

  // Adds the world's backend and waits for its three cards.
  std::vector<BackendEvent> add_world_backend();

  // Events until the card of `key` ends installed or failed.
  std::vector<BackendEvent> await_install_end(const std::string& key);

  // Installs `id` as the card's button does, with the launch afterwards
  // switched off as the player may, and waits for its card to end
  // installed or failed.
  std::vector<BackendEvent> install(std::string_view id, bool hard = false);

  // The backend test support's readings of events, here so that the tests
  // need not read its header (and the backend's with it).
  template <class T>
  static bool is(const BackendEvent& e) {
    return std::holds_alternative<T>(e);
  }
  static std::vector<std::string> notice_texts(const std::vector<BackendEvent>& events);
  static std::optional<InstanceCard> last_card(const std::vector<BackendEvent>& events,
                                               std::string_view key);
  static std::vector<AccountSummary> last_accounts(const std::vector<BackendEvent>& events);

  // What the test changes in the backend's options, set before `start`:
  // the account store's token protector (none by default); the sign-in's
  // browser instead of the world's stand-in; a machine without Java, so a
  // runtime can only come from the vendor.
  std::shared_ptr<TokenProtector> protector;
  std::function<bool(const Url&)> open_url;
  bool installed_java = true;

  TempDir dir{"korvel-world-e2e"};
  std::unique_ptr<TestWorld> world;
  std::unique_ptr<WorldHarness> harness;
  std::vector<BackendEvent> seen;
};

}  // namespace korvel::testing
