/*
 * Converts strings for QML and keeps a table from element id to action: drawing offers the shown
 * controls, and a later click looks its id up and runs what was kept.
 */
#include "frontend/controller/panel_actions.hpp"

namespace korvel {

QString to_qstring(ThemeColor color) { return QString::fromLatin1(theme_color_name(color)); }

QString to_qstring(std::string_view text) {
  // A string_view need not end in a null character, so the size is passed along.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void ClickActions::offer(const std::string& id, bool disabled, std::function<void()> action) {
  // A disabled control is skipped, not removed: an action kept earlier under its id stays until
  // clear or remove.
  if (!disabled && action) actions_.insert_or_assign(id, std::move(action));
}

QVariantMap ClickActions::add(const ButtonView& button) {
  offer(button);
  return {{"id", to_qstring(button.id)},
          {"label", to_qstring(button.label)},
          {"disabled", button.disabled}};
}

void ClickActions::remove(std::string_view id) {
  if (auto found = actions_.find(id); found != actions_.end()) actions_.erase(found);
}

bool ClickActions::run(const QString& id) const { return run(std::string_view(id.toStdString())); }

bool ClickActions::run(std::string_view id) const {
  auto found = actions_.find(id);
  if (found == actions_.end()) return false;
  auto action = found->second;
  action();
  return true;
}

}  // namespace korvel
