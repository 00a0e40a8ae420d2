#pragma once
// The launcher's main window as it runs, with the caller holding the
// backend's ends of both channels: events go in as the backend would send
// them, and the commands that clicks send come out. For the window tests
// and the screenshot driver; header only, as neither links the other.

#include <QQuickWindow>
#include <memory>
#include <utility>
#include <vector>

#include "frontend/lib.hpp"

namespace korvel {

struct WindowHarness {
  EventSender events;
  CommandReceiver commands;
  int quits = 0;
  std::unique_ptr<Frontend> frontend;
  // The UI's ends until `start` hands them over.
  FrontendStartData ui_ends;

  WindowHarness() {
    auto [ev_tx, ev_rx] = make_channel<BackendEvent>();
    auto [cmd_tx, cmd_rx] = make_channel<BackendCommand>();
    events = std::move(ev_tx);
    commands = std::move(cmd_rx);
    ui_ends = FrontendStartData{"/data", std::move(cmd_tx), std::move(ev_rx)};
  }

  // Opens the window; quitting only counts. No toast goes by itself unless
  // the options say otherwise.
  void start(FrontendOptions options = {}) {
    options.quit = [this] { ++quits; };
    if (options.notification_time_scale == 1.0) options.notification_time_scale = 1000;
    frontend = start_frontend(std::move(ui_ends), std::move(options));
  }

  QQuickWindow* window() const { return frontend->window(); }
  const FrontendHandles& handles() const { return frontend->handles(); }

  // The commands sent since the last call, in order.
  std::vector<BackendCommand> sent() {
    std::vector<BackendCommand> out;
    for (;;) {
      auto polled = commands.try_receive();
      if (!polled.value) return out;
      out.push_back(std::move(*polled.value));
    }
  }
};

}  // namespace korvel
