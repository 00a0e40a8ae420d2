#pragma once
// The launcher on a fresh data directory, as the launcher starts it on the
// loopback test world: the backend on its runtime, set up as every driver
// of the world sets it up (`WorldSetup`), and the real window holding the
// UI's ends, or no window. Declared without the backend's, the window's
// and Qt Quick's headers.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/commands.hpp"
#include "bridge/events.hpp"
#include "testing/temp_dir.hpp"

class QQuickItem;
class QQuickWindow;

namespace korvel {
class BackendHost;
class Frontend;
}  // namespace korvel

namespace korvel::testing {

class TestWorld;
class WorldHandlers;
class WorldSetup;

inline constexpr int kJourneyStepLimitMs = 30000;

// A language given is saved in the launcher's settings before the start,
// as a player's earlier choice would be. Without a window the events are
// left to `events()`.
class WindowLauncher {
 public:
  explicit WindowLauncher(const TestWorld& world, std::optional<std::string> language = {},
                          bool with_window = true);
  ~WindowLauncher();
  WindowLauncher(const WindowLauncher&) = delete;
  WindowLauncher& operator=(const WindowLauncher&) = delete;

  std::filesystem::path data() const { return dir_.path() / "data"; }
  // Null without a window.
  QQuickWindow* window() const;
  WorldHandlers& handlers();
  // A copy of the UI's command end, for commands that are not clicks.
  CommandSender& commands() { return commands_; }
  // The UI's event end when there is no window (the window holds it
  // otherwise, and this one is empty).
  EventReceiver& events() { return events_; }

  // Waits until the item is shown; says what the window showed otherwise.
  QQuickItem* await_item(const QString& name, int limit_ms = kJourneyStepLimitMs);
  // The names of every shown item, for failure messages.
  QStringList shown() const;
  // Every text the window shows, in tree order.
  QStringList shown_texts() const;
  // Clicks the shown item; false (having said what was shown) when it
  // never appears.
  bool click(const QString& name);
  // Clicks the field and types into it.
  bool type_into(const QString& name, const QString& text);
  // Waits until `condition` holds; says what the window showed otherwise.
  bool await(const QString& what, const std::function<bool()>& condition,
             int limit_ms = kJourneyStepLimitMs);
  // The shown item's property, or an invalid value when it is not shown.
  QVariant shown_property(const QString& name, const char* property) const;

  // Scrolls each scrolling parent so the item's middle is in its view.
  static void scroll_into_view(QQuickItem* item);
  static QStringList texts_under(QQuickItem* root);

 private:
  TempDir dir_{"korvel-window-world"};
  std::unique_ptr<WorldSetup> setup_;
  std::unique_ptr<BackendHost> backend_;
  CommandSender commands_;
  EventReceiver events_;
  std::unique_ptr<Frontend> frontend_;
};

}  // namespace korvel::testing
