/*
 * Carries backend events from a channel into the UI entities. A send calls the notifier on the
 * sending thread, which posts a wake-up to the UI thread unless one is pending; there the pump
 * drains the queue, and std::visit picks the Apply overload that writes an entity, logs or quits.
 * The threads coordinate through the channel and the atomic wake_posted_ flag. Once the channel is
 * closed, the pump detaches its notifier, drops receiver and handles, and emits channelClosed.
 */
#include "frontend/controller/processor.hpp"

#include "frontend/entity/notification_entries.hpp"
#include "frontend/ui_task.hpp"
#include "utils/debug_format.hpp"
#include "utils/logging.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

std::string_view without_query(std::string_view url) {
  return url.substr(0, url.find_first_of("?#"));
}

LogLevel notice_level(NotificationSeverity severity) {
  // Success has no log level of its own and shares Info. Without a default label, a compiler can
  // warn when a severity is added.
  switch (severity) {
    case NotificationSeverity::Error: return LogLevel::Error;
    case NotificationSeverity::Warning: return LogLevel::Warn;
    case NotificationSeverity::Info:
    case NotificationSeverity::Success: break;
  }
  return LogLevel::Info;
}

void log_exit(const backend_event::InstanceExited& e) {
  using Kind = InstanceExitOutcome::Kind;
  const auto& o = e.outcome;
  switch (o.kind) {
    case Kind::Success:
      log_info(kProcessorTarget, "Instance {} exited successfully", e.instance_id);
      break;
    case Kind::ExitCode:
      log_warn(kProcessorTarget, "Instance {} exited with code {}", e.instance_id, o.code);
      break;
    case Kind::Terminated:
      log_info(kProcessorTarget, "Instance {} was terminated", e.instance_id);
      break;
    case Kind::FailedToLaunch:
      // The message pointer may be null; the line then ends after the colon.
      log_error(kProcessorTarget, "Instance {} failed to launch: {}", e.instance_id,
                o.message ? std::string_view(*o.message) : std::string_view());
      break;
  }
}

// Visitor for std::visit: an event kind without a matching overload fails to compile. The
// overloads take non-const references so that they can move data out of the event.
struct Apply {
  const FrontendHandles& h;
  const QuitFn& quit;

  void operator()(backend_event::InstanceCards& e) const { h.instances->replace(e.cards); }
  void operator()(backend_event::InstanceTasks& e) const {
    h.instances->set_tasks(e.instance_id, std::move(e.tasks));
  }
  void operator()(backend_event::Accounts& e) const { h.accounts->replace(e.accounts); }
  void operator()(backend_event::Backends& e) const { h.backends->replace(e.backends); }
  void operator()(backend_event::LauncherSettings& e) const {
    // First the language, so that whatever redraws on the change already
    // reads the new one.
    set_ui_language(std::string_view(e.language));
    // The language is moved out only here, after set_ui_language has read it.
    h.settings->replace(LauncherSettingsValue{std::move(e.language), e.hide_window_after_launch,
                                              e.hide_usernames_in_cards});
  }
  void operator()(backend_event::AuthPromptReceived& e) const {
    log_info(kProcessorTarget, "Auth prompt received: {} {}", auth_target_debug(e.target),
             auth_prompt_log_debug(e.prompt));
    h.auth->set_prompt(std::move(e.target), std::move(e.prompt));
  }
  void operator()(backend_event::AuthPromptCleared&) const { h.auth->clear(); }
  void operator()(backend_event::Notice& e) const {
    std::string_view message = e.message ? std::string_view(*e.message) : std::string_view();
    log_at(notice_level(e.severity), kProcessorTarget, "{}", message);
    h.notifications->push(e.severity, notice_toast_text(message));
  }
  void operator()(backend_event::InstanceExited& e) const { log_exit(e); }
  void operator()(backend_event::GameVersions& e) const { h.local_create->apply_game_versions(e); }
  void operator()(backend_event::LoaderVersions& e) const {
    h.local_create->apply_loader_versions(e);
  }
  void operator()(backend_event::UpdateState& e) const { h.update->apply(std::move(e.status)); }
  void operator()(backend_event::JavaResolved& e) const {
    h.java->apply_resolved(e.instance_id, std::move(e.java_path));
  }
  void operator()(backend_event::Quit&) const {
    // An empty QuitFn is allowed, and the event then does nothing.
    if (quit) quit();
  }
};

}  // namespace

std::string auth_target_debug(const AuthTarget& target) {
  if (const auto* instance = std::get_if<AuthTargetInstance>(&target)) {
    return DebugStruct("Instance", false)
        .raw("handle", DebugTuple("InstanceHandle", false).field(instance->handle).finish())
        .finish();
  }
  return "AddAccount";
}

std::string auth_prompt_log_debug(const AuthPrompt& prompt) {
  if (const auto* p = std::get_if<AuthPromptLinkCode>(&prompt)) {
    return DebugStruct("LinkCode", false)
        .field("url", without_query(p->url))
        .field("code", p->code)
        .finish();
  }
  // Relies on AuthPrompt having just these two alternatives: std::get throws on any other.
  const auto& p = std::get<AuthPromptLink>(prompt);
  return DebugStruct("Link", false).field("url", without_query(p.url)).finish();
}

void apply_backend_event(const FrontendHandles& handles, BackendEvent event, const QuitFn& quit) {
  // As a named parameter the event is passed as an lvalue, so the overloads move out of this
  // function's own copy.
  std::visit(Apply{handles, quit}, event);
}

bool drain_backend_events(EventReceiver& events, const FrontendHandles& handles,
                          const QuitFn& quit) {
  for (;;) {
    auto polled = events.try_receive();
    if (polled.status == EventReceiver::Status::Empty) return false;
    if (polled.status == EventReceiver::Status::Closed) return true;
    apply_backend_event(handles, std::move(*polled.value), quit);
  }
}

EventPump::EventPump(EventReceiver events, FrontendHandles handles, QuitFn quit)
    : events_(std::move(events)),
      handles_(std::make_unique<FrontendHandles>(std::move(handles))),
      quit_(std::move(quit)) {}

EventPump::~EventPump() {
  // Once the notifier is replaced no sending thread still refers to us.
  if (!ended_) events_.set_notify(nullptr);
}

void EventPump::start() {
  // Runs on the sending thread; the wake-up itself runs on ours.
  events_.set_notify([this] {
    // exchange returns the old value: the first send after a wake-up sees false and posts, while
    // later ones see true and leave their events to that wake-up.
    if (!wake_posted_.exchange(true)) spawn_ui_task(this, [this] { wake(); });
  });
}

void EventPump::wake() {
  if (ended_) return;
  // Cleared before reading, so that a send from now on posts again.
  wake_posted_.store(false);
  if (!drain_backend_events(events_, *handles_, quit_)) return;
  // Set first, so that a wake-up still queued returns at once instead of draining through the null
  // handles_.
  ended_ = true;
  events_.set_notify(nullptr);
  events_ = EventReceiver();
  handles_.reset();
  // Emitted last, so that slots find the pump already ended and its handles released.
  emit channelClosed();
}

}  // namespace korvel
