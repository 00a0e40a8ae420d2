#pragma once
// The launcher's main window as it runs, with the caller holding the
// backend's ends of both channels: events go in as the backend would send
// them, and the commands that clicks send come out. For the window tests
// and the screenshot driver.

#include <QQuickWindow>
#include <memory>
#include <optional>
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

  WindowHarness();
  ~WindowHarness();

  // Opens the window; quitting only counts. No toast goes by itself unless
  // the options say otherwise.
  void start(FrontendOptions options = {});

  QQuickWindow* window() const { return frontend->window(); }
  const FrontendHandles& handles() const { return frontend->handles(); }

  // The commands sent since the last call, in order.
  std::vector<BackendCommand> sent();
  // The next command sent, waiting for it within `limit_ms` while the
  // events run; none if nothing came.
  std::optional<BackendCommand> next_command(int limit_ms = 20000);
};

}  // namespace korvel
