#pragma once
// The launcher's one named action, "launcher::Quit", bound to Alt+F4 for
// the whole application: it quits at once, whatever has the focus.

#include <QKeySequence>
#include <QObject>
#include <functional>
#include <string_view>

namespace korvel {

// The action carries nothing; any parameters given to it are dropped.
struct QuitAction {
  static constexpr std::string_view kName = "launcher::Quit";
  bool operator==(const QuitAction&) const = default;
};

inline constexpr const char* kQuitKeys = "Alt+F4";

// The built-in key text as a sequence; a text that does not parse ends the
// process.
QKeySequence quit_key_sequence();

// Asks the application to quit.
void handle_quit_action(const QuitAction& action, const std::function<void()>& quit);

// Watches every key press of the application for the quit keys.
class QuitKeyFilter : public QObject {
  Q_OBJECT

 public:
  explicit QuitKeyFilter(std::function<void()> quit, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QKeyCombination keys_;
  std::function<void()> quit_;
};

}  // namespace korvel
