#pragma once
// The launcher's real window past its update check, driven as a user
// would: the page's parts opened with its own buttons, clicks and keys on
// controls found by element id. For the window tests of how the page's
// views fit and answer the keys.

#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTest>
#include <optional>
#include <utility>

#include "testing/frontend/window_harness.hpp"
#include "testing/qt_support.hpp"

namespace korvel::testing {

struct MainWindow {
  WindowHarness launcher;

  // At its least size unless another is given.
  explicit MainWindow(QSize size = {}) {
    launcher.start();
    send(backend_event::UpdateState{UpdateStatus{.kind = UpdateStatus::Kind::UpToDate}});
    window()->resize(size.isValid() ? size : window()->minimumSize());
    shown_page = wait_shown(window(), "instances-page") != nullptr;
    settle();
  }

  QQuickWindow* window() const { return launcher.window(); }
  void send(BackendEvent event) { launcher.events.send(std::move(event)); }
  void settle() { settle_frames(window()); }

  QQuickItem* item(const QString& name) const { return find_visible(window(), name); }
  bool wait_for(const QString& name) { return wait_shown(window(), name) != nullptr; }
  bool wait_gone(const QString& name) {
    return process_until([&] { return item(name) == nullptr; });
  }

  // Clicks the shown control; false when it is not shown.
  bool click(const QString& name) {
    settle();
    QQuickItem* i = item(name);
    if (!i) return false;
    click_item(i);
    return true;
  }
  // Clicks the field, which takes the focus, and types into it.
  bool type_into(const QString& name, const QString& text) {
    if (!click(name) || !item(name)->hasActiveFocus()) return false;
    type_text(window(), text);
    return true;
  }
  void press(Qt::Key key) { QTest::keyClick(window(), key); }

  // A key's click runs at once: what it sent is in the channel already.
  std::optional<BackendCommand> sent_now() { return launcher.commands.try_receive().value; }

  bool shown_page = false;
};

}  // namespace korvel::testing
