#pragma once
// The toasts in the window's corner: at most five, oldest first, each gone
// after its severity's time, on its "Dismiss" button or when pushed out.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/bridge_types.hpp"

namespace korvel {

struct Notification {
  std::string message;
  uint64_t id = 0;
  NotificationSeverity severity = NotificationSeverity::Info;
  bool operator==(const Notification&) const = default;
};

inline constexpr size_t kMaxNotifications = 5;

// How long a toast of the severity stays: 5 s, 5 s, 8 s, or until it is
// dismissed (errors).
std::optional<std::chrono::milliseconds> dismiss_delay(NotificationSeverity severity);

// A backend notice as its toast shows it: the first line, an error chain cut
// to its first and last parts, at most 180 characters.
std::string notice_toast_text(std::string_view message);

class NotificationEntries : public QObject {
  Q_OBJECT

 public:
  // Timers run `time_scale` times their nominal length (tests shorten them).
  explicit NotificationEntries(double time_scale = 1.0) : time_scale_(time_scale) {}

  const std::vector<Notification>& notifications() const { return notifications_; }
  uint64_t next_id() const { return next_id_; }

  void push(NotificationSeverity severity, std::string message);
  // Removes the notification with the id; announces the change also when it
  // was gone already.
  void dismiss(uint64_t id);

 signals:
  void changed();

 private:
  double time_scale_;
  std::vector<Notification> notifications_;
  uint64_t next_id_ = 0;
};

}  // namespace korvel
