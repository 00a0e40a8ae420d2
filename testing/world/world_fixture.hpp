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

inline std::vector<std::string> labels_of(const std::vector<BackendEvent>& events,
                                          const std::string& key) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    auto* t = std::get_if<backend_event::InstanceTasks>(&e);
    if (!t || t->instance_id != key || !t->tasks) continue;
    for (const auto& entry : *t->tasks) {
      if (std::find(out.begin(), out.end(), *entry.label) == out.end()) out.push_back(*entry.label);
    }
  }
  return out;
}

inline bool card_has(const BackendEvent& e, const std::string& key,
                     const std::function<bool(const InstanceCard&)>& pred) {
  auto* cards = std::get_if<backend_event::InstanceCards>(&e);
  if (!cards) return false;
  for (const auto& c : *cards->cards) {
    if (c.key == key) return pred(c);
  }
  return false;
}

inline bool status_is(const InstanceCard& c, InstanceStatusKind kind) {
  return c.status.kind == kind;
}

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    set_ui_language(UiLanguage::English);
    world = std::make_unique<TestWorld>();
  }

  fs::path data() const { return dir / "data"; }
  fs::path instance(std::string_view id) const { return data() / "instances" / id; }
  fs::path game(std::string_view id) const { return instance(id) / "minecraft"; }

  // Starts the real backend on the data directory, every endpoint on the
  // world and the launcher's own server on a port where nothing listens.
  BackendHarness& start() {
    harness = std::make_unique<BackendHarness>(data());
    handlers = std::make_shared<WorldHandlers>(*world);
    harness->loop_handlers = handlers;
    harness->job_sender_source = [h = handlers] { return h->job_sender(); };
    harness->configure_options = [this](BackendOptions& options) {
      point_at_world(options, *world);
      options.launcher_server_base =
          *Url::parse("http://127.0.0.1:" + std::to_string(closed.port()) + "/");
      if (adjust_options) adjust_options(options);
    };
    harness->start();
    return *harness;
  }

  // Events until one holds for `pred` (kept in `seen`); fails the test when
  // none comes in time.
  std::vector<BackendEvent> await(const std::function<bool(const BackendEvent&)>& pred,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto events = harness->until(pred, limit);
    seen.insert(seen.end(), events.begin(), events.end());
    EXPECT_TRUE(!events.empty() && pred(events.back())) << "the awaited event never came";
    return events;
  }

  // Adds the world's backend and waits for its three cards.
  std::vector<BackendEvent> add_world_backend() {
    harness->send(backend_command::AddBackend{world->manifest()});
    return await([&](const BackendEvent& e) {
      auto* cards = std::get_if<backend_event::InstanceCards>(&e);
      if (!cards) return false;
      return std::count_if(cards->cards->begin(), cards->cards->end(), [&](const InstanceCard& c) {
               return c.manifest_url && *c.manifest_url == world->manifest();
             }) == 3;
    });
  }

  // Events until the card of `key` ends installed or failed.
  std::vector<BackendEvent> await_install_end(const std::string& key) {
    return await(
        [&](const BackendEvent& e) {
          return card_has(e, key, [](const InstanceCard& c) {
            return status_is(c, InstanceStatusKind::Installed) ||
                   status_is(c, InstanceStatusKind::Failed);
          });
        },
        kInstallLimit);
  }

  // Installs `id` as the card's button does, with the launch afterwards
  // switched off as the player may, and waits for its card to end
  // installed or failed.
  std::vector<BackendEvent> install(std::string_view id, bool hard = false) {
    const std::string key = world->key(id);
    harness->send(backend_command::Install{key, InstallMode::InstallThenLaunch, hard});
    harness->send(backend_command::SetLaunchAfterInstall{key, false});
    auto events = await_install_end(key);
    auto card = last_card(events, key);
    EXPECT_TRUE(card && status_is(*card, InstanceStatusKind::Installed))
        << (card && card->status.text ? *card->status.text : std::string("no card"));
    return events;
  }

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
