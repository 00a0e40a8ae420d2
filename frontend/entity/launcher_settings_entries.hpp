#pragma once
// The UI's copy of the launcher settings; it changes only when the backend
// publishes them.

#include <QObject>
#include <string>

namespace korvel {

struct LauncherSettingsValue {
  std::string language = "en";
  bool hide_window_after_launch = false;
  bool hide_usernames_in_cards = false;
  bool operator==(const LauncherSettingsValue&) const = default;
};

class LauncherSettingsEntries : public QObject {
  Q_OBJECT

 public:
  const LauncherSettingsValue& value() const { return value_; }
  // False until the backend's first publication: `value()` is only the default.
  bool published() const { return published_; }
  // The first publication is announced whatever it holds; a later one only
  // when it differs.
  void replace(LauncherSettingsValue value);

 signals:
  void changed();

 private:
  LauncherSettingsValue value_;
  bool published_ = false;
};

}  // namespace korvel
