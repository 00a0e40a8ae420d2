#pragma once
// Notices to the user: a Russian/English pair picked by the UI language at
// the moment the notice is made.

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "bridge/commands.hpp"
#include "utils/ui_language.hpp"

namespace korvel {

inline std::string pick_text(std::string_view ru, std::string_view en) {
  return std::string(tr(ru, en));
}

inline void send_event(const EventSender& events, BackendEvent event) {
  events.send(std::move(event));  // a UI that has gone drops it
}

inline void send_notice(const EventSender& events, NotificationSeverity severity,
                        std::string text) {
  send_event(events, backend_event::Notice{share_text(std::move(text)), severity});
}

inline void send_notice(const EventSender& events, NotificationSeverity severity,
                        std::string_view ru, std::string_view en) {
  send_notice(events, severity, pick_text(ru, en));
}

// A pair with one placeholder each, filled with the same argument.
template <class Arg>
void send_notice_fmt(const EventSender& events, NotificationSeverity severity,
                     fmt::format_string<const Arg&> ru, fmt::format_string<const Arg&> en,
                     const Arg& arg) {
  bool russian = ui_language() == UiLanguage::Russian;
  send_notice(events, severity, russian ? fmt::format(ru, arg) : fmt::format(en, arg));
}

}  // namespace korvel
