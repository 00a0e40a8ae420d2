/*
 * Turns buttons into maps for QML and keeps their actions by id, converting text between UTF-8 and
 * QString so that a reported click finds its entry.
 */
#include "frontend/panel_actions.hpp"

namespace korvel {

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariantMap ClickActions::add(const ButtonView& button) {
  // An enabled button without a handler gets no entry, so running its id returns false.
  if (!button.disabled && button.on_click) actions_.insert_or_assign(button.id, button.on_click);
  return {{"id", to_qstring(button.id)},
          {"label", to_qstring(button.label)},
          {"disabled", button.disabled}};
}

bool ClickActions::run(const QString& id) const {
  auto found = actions_.find(id.toStdString());
  if (found == actions_.end()) return false;
  auto action = found->second;
  action();
  return true;
}

}  // namespace korvel
