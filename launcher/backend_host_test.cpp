#include "launcher/backend_host.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "launcher/launcher_window.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/eventually.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

BackendOptions quiet_options() {
  BackendOptions options;
  options.handlers = std::make_shared<testing::RecordingHandlers>();
  options.system_secret_store = false;
  options.endpoints = testing::closed_endpoints();
  options.java_vendor_base = *Url::parse("http://127.0.0.1:9");
  options.launcher_server_base = *Url::parse("http://127.0.0.1:9");
  return options;
}

// Events until the channel closes or `limit` passes.
std::vector<BackendEvent> events_until_closed(EventReceiver& events,
                                              std::chrono::milliseconds limit) {
  std::vector<BackendEvent> out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto polled = events.try_receive();
    if (polled.status == EventReceiver::Status::Closed) break;
    if (polled.status == EventReceiver::Status::Value) {
      out.push_back(std::move(*polled.value));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return out;
}

template <class T>
bool has(const std::vector<BackendEvent>& events) {
  return std::any_of(events.begin(), events.end(),
                     [](const BackendEvent& e) { return std::holds_alternative<T>(e); });
}

TEST(BackendHostTest, ServesTheUiEndsAndStopsWhenTheyAreDropped) {
  testing::TempDir dir;
  BackendHost host(dir.path(), quiet_options());
  CommandSender commands = host.take_commands();
  EventReceiver events = host.take_events();
  // The first publication comes without being asked for.
  std::vector<BackendEvent> seen;
  ASSERT_TRUE(testing::eventually([&] {
    auto polled = events.try_receive();
    if (polled.value) seen.push_back(std::move(*polled.value));
    return has<backend_event::LauncherSettings>(seen);
  }));
  EXPECT_FALSE(host.wait_finished(std::chrono::milliseconds(0)));

  // The UI letting go of its sender ends the backend, which says so.
  commands = CommandSender();
  ASSERT_TRUE(host.wait_finished(std::chrono::seconds(30)));
  auto rest = events_until_closed(events, std::chrono::seconds(30));
  EXPECT_TRUE(has<backend_event::Quit>(rest));
  EXPECT_EQ(events.try_receive().status, EventReceiver::Status::Closed);
  host.stop();
  host.stop();
}

TEST(BackendHostTest, StopLetsGoOfEndsTheUiNeverTook) {
  testing::TempDir dir;
  BackendHost host(dir.path(), quiet_options());
  auto started = std::chrono::steady_clock::now();
  host.stop(std::chrono::seconds(30));
  EXPECT_TRUE(host.wait_finished(std::chrono::milliseconds(0)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(BackendHostTest, BackendErrorIsLoggedAndShownOnce) {
  testing::TempDir dir;
  // A data directory that is a file: the marker cannot be read.
  auto file = dir / "not-a-directory";
  std::ofstream(file) << "x";
  testing::LogCapture logs;
  BackendHost host(file, quiet_options());
  EventReceiver events = host.take_events();
  ASSERT_TRUE(host.wait_finished(std::chrono::seconds(30)));
  auto seen = events_until_closed(events, std::chrono::seconds(30));
  ASSERT_EQ(seen.size(), 1u);
  const auto* notice = std::get_if<backend_event::Notice>(&seen[0]);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->severity, NotificationSeverity::Error);
  EXPECT_TRUE(notice->message->starts_with("Launcher backend stopped with an error: "))
      << *notice->message;
  EXPECT_EQ(notice->message->find('\n'), std::string::npos) << *notice->message;
  EXPECT_TRUE(logs.contains("Launcher backend stopped with an error: "));
}

// Counts the commands below as the loop takes them, and the catalog ticks.
class CountingHandlers : public testing::RecordingHandlers {
 public:
  void spawn_game_versions_fetch(LoopContext&) override { ++taken; }
  void refresh_catalog(LoopContext&, const Url&) override { ++refreshes; }
  std::atomic<size_t> taken{0};
  std::atomic<size_t> refreshes{0};
};

// The loop waits for its bell or its catalog timer, whichever comes first,
// on the host's worker threads: commands ringing the bell from two threads
// while the timer fires every millisecond must not race the two sides.
TEST(BackendHostTest, CommandsFromTwoThreadsWhileTheCatalogTimerFiresEveryMillisecond) {
  testing::TempDir dir;
  auto handlers = std::make_shared<CountingHandlers>();
  auto options = quiet_options();
  options.handlers = handlers;
  options.catalog_period = std::chrono::milliseconds(1);
  BackendHost host(dir.path(), options);
  CommandSender commands = host.take_commands();
  EventReceiver events = host.take_events();

  constexpr size_t kPerThread = 80000;
  std::atomic<size_t> sent{0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  // About one command at a time, so that the loop goes back to its wait
  // between two and each ring may meet a tick.
  auto send_one_at_a_time = [&](CommandSender tx) {
    for (size_t i = 0; i < kPerThread; ++i) {
      size_t mine = ++sent;
      tx.send(backend_command::LoadGameVersions{});
      while (handlers->taken.load() < mine && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    }
  };
  std::thread a(send_one_at_a_time, commands);
  std::thread b(send_one_at_a_time, commands);
  a.join();
  b.join();
  ASSERT_EQ(handlers->taken.load(), 2 * kPerThread);
  EXPECT_GT(handlers->refreshes.load(), 0u);

  commands = CommandSender();
  ASSERT_TRUE(host.wait_finished(std::chrono::seconds(30)));
  auto rest = events_until_closed(events, std::chrono::seconds(30));
  EXPECT_TRUE(has<backend_event::Quit>(rest));
}

TEST(LauncherWindowTest, NeedsADisplayOrAChosenPlatform) {
  using Vars = std::map<std::string, std::string>;
  const std::pair<Vars, bool> cases[] = {
      {{}, false},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
  };
  for (const auto& [vars, ok] : cases) {
    platform::EnvLookup env = [&vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    auto error = missing_display_error(env);
    EXPECT_EQ(!error, ok) << vars.size();
    if (error) {
      EXPECT_EQ(error->find('\n'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace korvel
