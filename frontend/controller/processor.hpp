#pragma once
// Backend events into the UI entities, on the main thread, one at a time in
// the order the backend sent them.

#include <QObject>
#include <atomic>
#include <functional>
#include <string>

#include "frontend/bridge_types.hpp"
#include "frontend/frontend_handles.hpp"

namespace korvel {

inline constexpr std::string_view kProcessorTarget = "launcher_frontend::processor";

// Ends the application's loop.
using QuitFn = std::function<void()>;

// Writes the event into the one entity it concerns, logs it, or quits.
void apply_backend_event(const FrontendHandles& handles, BackendEvent event, const QuitFn& quit);

// Applies what is queued now, without waiting for more; returns whether the
// channel is closed (every sender gone and nothing left).
bool drain_backend_events(EventReceiver& events, const FrontendHandles& handles,
                          const QuitFn& quit);

// The debug forms of the sign-in log line; the link shown without its query
// and fragment, which may carry a one-time token.
std::string auth_target_debug(const AuthTarget& target);
std::string auth_prompt_log_debug(const AuthPrompt& prompt);

// Applies events as they arrive: each send (and the close) posts one
// wake-up to the main thread, coalesced while one is pending, which drains
// the channel. When the channel closes the pump lets go of the receiver and
// its handles, quietly; the window keeps the last state.
class EventPump : public QObject {
  Q_OBJECT

 public:
  EventPump(EventReceiver events, FrontendHandles handles, QuitFn quit);
  ~EventPump() override;

  void start();
  bool ended() const { return ended_; }

 signals:
  void channelClosed();

 private:
  void wake();

  EventReceiver events_;
  std::unique_ptr<FrontendHandles> handles_;
  QuitFn quit_;
  std::atomic<bool> wake_posted_{false};
  bool ended_ = false;
};

}  // namespace korvel
