#pragma once
// What the page's panel controllers share: the shown buttons as QML reads
// them, and their actions looked up by element id when QML reports a click.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "frontend/view.hpp"

namespace korvel {

QString to_qstring(std::string_view text);

class ClickActions {
 public:
  void clear() { actions_.clear(); }
  // The button as QML reads it: "id", "label" and "disabled". The action of
  // an enabled button is kept under its id; a disabled one has none.
  QVariantMap add(const ButtonView& button);
  // Runs the action of the shown button with the id; false when there is
  // none. The action may draw the view again, which refills the table, so a
  // copy runs.
  bool run(const QString& id) const;

 private:
  std::map<std::string, std::function<void()>, std::less<>> actions_;
};

}  // namespace korvel
