/*
 * Keeps the shown notifications, oldest first, and shortens messages to toast text. `push` gives
 * each one an id, and its timer later hands that id to `dismiss`, so a timer never depends on a
 * position in the list.
 */
#include "frontend/entity/notification_entries.hpp"

#include <algorithm>
#include <cmath>

#include "frontend/ui_task.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

constexpr std::string_view kSeparator = ": ";
constexpr size_t kMaxToastChars = 180;

}  // namespace

// None for an error, which gets no timer and stays until it is dismissed or pushed out by newer
// ones.
std::optional<std::chrono::milliseconds> dismiss_delay(NotificationSeverity severity) {
  switch (severity) {
    case NotificationSeverity::Info:
    case NotificationSeverity::Success: return std::chrono::seconds(5);
    case NotificationSeverity::Warning: return std::chrono::seconds(8);
    case NotificationSeverity::Error: break;
  }
  return std::nullopt;
}

// Takes the first line and keeps only its first and last parts: "Install failed: step 2: disk
// full" becomes "Install failed: disk full". With a single separator the line stays whole.
std::string notice_toast_text(std::string_view message) {
  // Trimmed before the split, or a leading line break would leave an empty first line.
  std::string_view line = trim_white_space(message);
  if (auto lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  line = trim_white_space(line);

  std::string text(line);
  if (auto first = line.find(kSeparator); first != std::string_view::npos) {
    std::string_view prefix = line.substr(0, first);
    std::string_view rest = line.substr(first + kSeparator.size());
    if (auto last = rest.rfind(kSeparator); last != std::string_view::npos) {
      std::string_view cause = trim_white_space(rest.substr(last + kSeparator.size()));
      if (!cause.empty()) text = std::string(prefix) + std::string(kSeparator) + std::string(cause);
    }
  }

  // Cut by scalar values: 179 of them and an ellipsis make 180.
  size_t count = 0;
  size_t cut = 0;
  for (size_t i = 0; i < text.size();) {
    next_code_point(text, i);
    ++count;
    // Remembers the byte offset after the 179th character, but the cut waits for a 181st, so a
    // text of exactly 180 stays whole.
    if (count == kMaxToastChars - 1) cut = i;
    if (count > kMaxToastChars) {
      text.resize(cut);
      text += "\u2026";
      break;
    }
  }
  return text;
}

void NotificationEntries::push(NotificationSeverity severity, std::string message) {
  uint64_t id = next_id_++;
  notifications_.push_back(Notification{std::move(message), id, severity});
  // The oldest goes; its timer runs on and finds nothing.
  if (notifications_.size() > kMaxNotifications) notifications_.erase(notifications_.begin());
  if (auto delay = dismiss_delay(severity)) {
    auto scaled =
        std::chrono::milliseconds(std::llround(static_cast<double>(delay->count()) * time_scale_));
    // The entity is the timer's context: once it is gone the timer is too.
    spawn_ui_timer(this, scaled, [this, id] { dismiss(id); });
  }
  emit changed();
}

void NotificationEntries::dismiss(uint64_t id) {
  // An id already gone removes nothing, yet `changed` is still emitted.
  std::erase_if(notifications_, [id](const Notification& n) { return n.id == id; });
  emit changed();
}

}  // namespace korvel
