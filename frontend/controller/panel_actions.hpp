#pragma once
// What the page's panel controllers share: the shown buttons as QML reads
// them, and their actions looked up by element id when QML reports a click.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "frontend/view/view.hpp"

namespace korvel {

QString to_qstring(std::string_view text);
// A theme colour by the name the QML theme knows it by.
QString to_qstring(ThemeColor color);

class ClickActions {
 public:
  void clear() { actions_.clear(); }
  // Keeps the action of an enabled control under its id; a disabled one, or
  // one without an action, has none. A later one with the same id wins.
  void offer(const std::string& id, bool disabled, std::function<void()> action);
  void offer(const ButtonView& button) { offer(button.id, button.disabled, button.on_click); }
  void offer(const CheckboxView& box) { offer(box.id, box.disabled, box.on_click); }
  void remove(std::string_view id);
  // Offers the button and returns it as QML reads it: "id", "label" and
  // "disabled".
  QVariantMap add(const ButtonView& button);
  // Runs the action of the shown control with the id; false when there is
  // none. The action may draw the view again, which refills the table, so a
  // copy runs.
  bool run(const QString& id) const;
  bool run(std::string_view id) const;

 private:
  std::map<std::string, std::function<void()>, std::less<>> actions_;
};

}  // namespace korvel
