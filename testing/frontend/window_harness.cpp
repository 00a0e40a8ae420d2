/*
 * Makes both channels, hands the UI's ends to the frontend on `start`, and keeps the backend's
 * ends for the test.
 */
#include "testing/frontend/window_harness.hpp"

#include "testing/frontend/recorders.hpp"
#include "testing/qt_support.hpp"

namespace korvel {

WindowHarness::WindowHarness() {
  auto [ev_tx, ev_rx] = make_channel<BackendEvent>();
  auto [cmd_tx, cmd_rx] = make_channel<BackendCommand>();
  events = std::move(ev_tx);
  commands = std::move(cmd_rx);
  ui_ends = FrontendStartData{"/data", std::move(cmd_tx), std::move(ev_rx)};
}

WindowHarness::~WindowHarness() = default;

void WindowHarness::start(FrontendOptions options) {
  options.quit = [this] { ++quits; };
  // A scale of 1.0 counts as not set, so even an explicit 1.0 becomes 1000.
  if (options.notification_time_scale == 1.0) options.notification_time_scale = 1000;
  // Moves the UI's ends away, so a harness can start only once.
  frontend = start_frontend(std::move(ui_ends), std::move(options));
}

std::vector<BackendCommand> WindowHarness::sent() { return testing::take_commands(commands); }

std::optional<BackendCommand> WindowHarness::next_command(int limit_ms) {
  std::optional<BackendCommand> got;
  testing::process_until(
      [&] {
        got = commands.try_receive().value;
        return got.has_value();
      },
      limit_ms);
  return got;
}

}  // namespace korvel
