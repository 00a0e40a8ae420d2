/*
 * Starts the launcher on a fresh data directory against a test world and drives its window as a
 * player would, finding items by name. The constructor configures the backend, seeds the settings,
 * starts it and hands its command and event ends to a window or keeps the events here. Waiting
 * goes through process_until, so the event loop runs while a condition is polled; click, type_into
 * and await_item look items up on this GUI side and log what was shown when they give up.
 */
#include "testing/world/journey/window_launcher.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <vector>

#include "backend/launcher_settings.hpp"
#include "frontend/lib.hpp"
#include "launcher/backend_host.hpp"
#include "testing/files.hpp"
#include "testing/qt_support.hpp"
#include "testing/world/world_backend.hpp"

namespace korvel::testing {

WindowLauncher::WindowLauncher(const TestWorld& world, std::optional<std::string> language,
                               bool with_window)
    : setup_(std::make_unique<WorldSetup>(world)) {
  // The options are filled first because the default settings need the world's server base, and
  // the settings are on disk before the backend exists, so its first read finds the chosen
  // language. The options are moved into the backend last.
  BackendOptions options;
  setup_->configure(options);
  if (language) {
    Settings settings = default_settings(options.launcher_server_base);
    settings.language = std::move(language);
    write_text(launcher_settings_path(data()), write_launcher_settings(settings));
  }
  backend_ = std::make_unique<BackendHost>(data(), std::move(options));
  commands_ = backend_->take_commands();
  // The event end goes to one reader: the window when there is one, otherwise events_.
  if (with_window) {
    frontend_ = start_frontend(FrontendStartData{data(), commands_, backend_->take_events()});
  } else {
    events_ = backend_->take_events();
  }
}

// The UI side lets go first: the window, then the event end, then the command sender kept here,
// and only then does the backend stop. Members die in reverse order, so the backend is also
// destroyed before the setup it was configured from.
WindowLauncher::~WindowLauncher() {
  frontend_.reset();
  events_.close();
  commands_ = CommandSender();
  backend_->stop();
}

QQuickWindow* WindowLauncher::window() const { return frontend_ ? frontend_->window() : nullptr; }

WorldHandlers& WindowLauncher::handlers() { return *setup_->handlers(); }

// Needs a window, as it dereferences window(); await calls it too when it times out.
QStringList WindowLauncher::shown_texts() const { return texts_under(window()->contentItem()); }

QQuickItem* WindowLauncher::await_item(const QString& name, int limit_ms) {
  QQuickItem* item = nullptr;
  process_until([&] { return (item = find_visible(window(), name)) != nullptr; }, limit_ms);
  if (!item) {
    qWarning().noquote() << "never shown:" << name << "; shown:" << shown().join(", ");
  }
  return item;
}

QStringList WindowLauncher::shown() const { return visible_names(window(), ""); }

bool WindowLauncher::click(const QString& name) {
  QQuickItem* item = nullptr;
  int misses = 0;
  // Only what is laid out inside the window and enabled can be clicked
  // (a panel just shown is placed on the next polish).
  // One below a scrolled view's edge is scrolled to first, as a player
  // would, and must then show inside every clipping parent.
  auto clickable = [&] {
    // Looked up afresh at each poll, so the pointer clicked after the wait is the one the last
    // successful poll found.
    item = find_visible(window(), name);
    if (!item) {
      // The card list makes only the rows in sight: one further down or
      // up exists once the list has been scrolled to it, so look at both
      // ends in turn.
      if (QQuickItem* list = find_visible(window(), "instances-list")) {
        // The first miss goes to the end, the second to the beginning, and so on.
        QMetaObject::invokeMethod(list,
                                  ++misses % 2 ? "positionViewAtEnd" : "positionViewAtBeginning");
      }
      return false;
    }
    if (!item->isEnabled()) return false;
    scroll_into_view(item);
    // Measured after the scroll, since scrolling moves the item in the scene.
    QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
      if (p->clip() && !p->mapRectToScene(p->boundingRect()).contains(centre)) return false;
    }
    return QRectF(0, 0, window()->width(), window()->height()).contains(centre);
  };
  if (!await("clickable " + name, clickable)) return false;
  click_item(item);
  return true;
}

bool WindowLauncher::type_into(const QString& name, const QString& text) {
  if (!click(name)) return false;
  QQuickItem* field = find_visible(window(), name);
  if (!field || !field->hasActiveFocus()) {
    qWarning().noquote() << name << "took no focus";
    return false;
  }
  type_text(window(), text);
  // Only the ending is compared, so text already in the field does not matter: "ab" with "cd"
  // typed after it passes.
  return field->property("text").toString().endsWith(text);
}

bool WindowLauncher::await(const QString& what, const std::function<bool()>& condition,
                           int limit_ms) {
  // The condition runs once per poll, so any side effect in it repeats.
  if (process_until(condition, limit_ms)) return true;
  qWarning().noquote() << "never came:" << what << "; shown:" << shown().join(", ")
                       << "; texts:" << shown_texts().join(" | ");
  return false;
}

QVariant WindowLauncher::shown_property(const QString& name, const char* property) const {
  QQuickItem* item = find_visible(window(), name);
  return item ? item->property(property) : QVariant();
}

void WindowLauncher::scroll_into_view(QQuickItem* item) {
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    const QVariant y = p->property("contentY");
    const QVariant height = p->property("contentHeight");
    // Scrolling parents are known by their properties rather than their type, and the walk goes
    // from the innermost outwards.
    if (!y.isValid() || !height.isValid() || !p->property("flickableDirection").isValid()) {
      continue;
    }
    const double middle = item->mapToItem(p, QPointF(0, item->height() / 2)).y();
    if (middle >= 0 && middle <= p->height()) continue;
    // Content shorter than the view gives 0, which keeps the clamp's upper bound from falling
    // below its lower one. With contentY 100, a view 300 high, content 700 high and the middle at
    // 500, the target is 100 + 500 - 150 = 450, cut to 400.
    const double top = std::max(0.0, height.toDouble() - p->height());
    p->setProperty("contentY", std::clamp(y.toDouble() + middle - p->height() / 2, 0.0, top));
  }
}

QStringList WindowLauncher::texts_under(QQuickItem* root) {
  QStringList out;
  std::vector<QQuickItem*> items;
  collect_items(root, items);
  for (QQuickItem* item : items) {
    // Visibility in Qt Quick takes in the parents, so children of a hidden item are left out too.
    if (!item->isVisible()) continue;
    QVariant t = item->property("text");
    if (t.typeId() == QMetaType::QString && !t.toString().isEmpty()) out << t.toString();
    // What an item draws itself (a card's face).
    QVariant drawn = item->property("texts");
    if (drawn.typeId() == QMetaType::QStringList) out << drawn.toStringList();
  }
  return out;
}

}  // namespace korvel::testing
