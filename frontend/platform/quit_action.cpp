/*
 * Turns the quit key text into a single key combination and compares key presses with it in an
 * event filter, which runs the given callback on a match and swallows the event.
 */
#include "frontend/platform/quit_action.hpp"

#include <QKeyEvent>

#include "utils/fatal.hpp"

namespace korvel {

QKeySequence quit_key_sequence() {
  QKeySequence keys = QKeySequence::fromString(kQuitKeys, QKeySequence::PortableText);
  // Text that does not parse gives no combination and a comma-separated one gives several; the
  // filter's constructor reads element 0, so exactly one is required.
  if (keys.count() != 1) fatal_error("invalid quit key binding: Alt+F4");
  return keys;
}

void handle_quit_action(const QuitAction&, const std::function<void()>& quit) {
  if (quit) quit();
}

QuitKeyFilter::QuitKeyFilter(std::function<void()> quit, QObject* parent)
    : QObject(parent), keys_(quit_key_sequence()[0]), quit_(std::move(quit)) {}

bool QuitKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Key and modifiers must both be equal: Alt+Shift+F4 passes through.
    if (key->keyCombination() == keys_) {
      handle_quit_action(QuitAction{}, quit_);
      // Taken here, so that no item sees it as well.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace korvel
