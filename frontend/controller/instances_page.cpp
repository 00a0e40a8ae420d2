/*
 * Keeps the instances page in step with the launcher's data and routes its keys and clicks.
 * Signals from the entities only set marks and queue one call on the event loop, which then runs
 * either the full `render` or the lighter `render_tasks`; a full mark wins when both are wanted. A
 * separate mark, `list_stale_`, decides whether a full render also rebuilds the card list. Escape
 * and enter are resolved to a control's id from the last view, and go on through `click` to the
 * list and then the parts.
 */
#include "frontend/controller/instances_page.hpp"

#include <QQmlEngine>
#include <QWindow>
#include <algorithm>
#include <string_view>

#include "frontend/controller/panel_actions.hpp"
#include "frontend/controller/shell.hpp"
#include "frontend/page_keys.hpp"
#include "frontend/version_selects.hpp"
#include "frontend/view/page_texts.hpp"

namespace korvel {

void QtWindowOps::minimize() {
  if (window_) window_->showMinimized();
}

// Clears only the minimized bit, so a window that was maximized before comes back maximized.
void QtWindowOps::activate() {
  if (!window_) return;
  window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->requestActivate();
}

// The deleter of `self_` does nothing, because the pointer does not own the controller; it is
// there to be handed out and reset. `list_` is built from both `page_` and `self_`, so these must
// be initialized before it.
InstancesPageController::InstancesPageController(FrontendHandles handles,
                                                 std::shared_ptr<SystemOpener> opener)
    : page_(make_instances_page(std::move(handles))),
      opener_(std::move(opener)),
      self_(this, [](PageHost*) {}),
      list_(page_.handles.commands, self_) {}

InstancesPageController::~InstancesPageController() {
  // Handlers that outlive the page find it gone.
  self_.reset();
  // The parts were made from this controller, so they go while its other members still exist.
  parts_.clear();
}

// The parts are made from a constructed, subscribed controller, and the first render comes last so
// that it includes them. That render is direct, not queued: the caller gets a page already drawn,
// and cannot see its `rendered` signal.
std::unique_ptr<InstancesPageController> InstancesPageController::make(
    FrontendHandles handles, std::shared_ptr<SystemOpener> opener,
    const std::vector<PagePartEntry>& parts) {
  std::unique_ptr<InstancesPageController> c(
      new InstancesPageController(std::move(handles), std::move(opener)));
  c->subscribe();
  for (const auto& entry : parts) {
    if (entry.make) c->parts_.push_back({entry.name, entry.make(*c), entry.shows_progress});
  }
  c->render();
  return c;
}

InstancesPageController* InstancesPageController::create(QQmlEngine* qml, QJSEngine*) {
  return Shell::exposed<InstancesPageController>(qml, "korvelInstances");
}

// Each connection has `this` as its context, so it ends with the controller. Changes of accounts
// or sign-in redraw the page without marking the card list stale.
void InstancesPageController::subscribe() {
  const FrontendHandles& h = page_.handles;
  auto redraw = [this] { mark_changed(); };
  // The card list shows the instances, the backends and the settings.
  connect(h.backends.get(), &BackendList::changed, this, [this] {
    list_stale_ = true;
    mark_changed();
  });
  connect(h.accounts.get(), &AccountEntries::changed, this, redraw);
  connect(h.settings.get(), &LauncherSettingsEntries::changed, this, [this] {
    list_stale_ = true;
    // While the settings are still unpublished, `settle_placeholders` returns without queueing a
    // render; the stale mark stays for the next full one.
    if (placeholders_waiting_) {
      settle_placeholders();
    } else {
      mark_changed();
    }
  });
  connect(h.auth.get(), &AuthSession::changed, this, redraw);
  // Only notes the key; the `changed` handler queues the drawing. As that runs later from the
  // event loop, the two signals of one update may come in either order.
  connect(h.instances.get(), &InstanceEntries::tasksChanged, this,
          [this](const std::string& key) { task_keys_.push_back(key); });
  connect(h.instances.get(), &InstanceEntries::changed, this, [this] {
    sync_java_input_with_instances(page_, page_.handles.instances->cards());
    publish_inputs();
    // A new task snapshot changes one card's progress and nothing else.
    if (page_.handles.instances->only_tasks_changed()) {
      // Leaves `full_render_` as it is, so a full render already asked for is not downgraded.
      queue_render();
    } else {
      list_stale_ = true;
      mark_changed();
    }
  });
  connect(h.local_create.get(), &LocalCreateEntries::gameVersionListChanged, this,
          [this] { note_game_versions_changed(*this); });
  connect(h.local_create.get(), &LocalCreateEntries::loaderVersionListChanged, this,
          [this] { note_loader_versions_changed(*this); });
  connect(h.java.get(), &JavaResolveCache::javaResolveChanged, this,
          [this](const std::string& key) {
            fill_java_input_from_resolve(page_, *page_.handles.java, key);
            publish_inputs();
          });
}

void InstancesPageController::settle_placeholders() {
  // The backend reads the settings file after the window may have opened.
  placeholders_waiting_ = !page_.handles.settings->published();
  if (placeholders_waiting_) return;
  choose_input_placeholders(page_);
  publish_inputs();
  // The parts show them too.
  mark_changed();
}

void InstancesPageController::mark_changed() {
  full_render_ = true;
  queue_render();
}

// Several changes in one turn of the event loop share one call: three marks in a row post once,
// and the other two return at the flag.
void InstancesPageController::queue_render() {
  if (render_queued_) return;
  render_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // A direct `render`, as from `escape`, clears the flag but cannot take back the posted
        // call, which then has nothing to do.
        if (!render_queued_) return;
        if (full_render_) {
          render();
        } else {
          render_tasks();
        }
      },
      Qt::QueuedConnection);
}

void InstancesPageController::render_tasks() {
  render_queued_ = false;
  const std::vector<InstanceCard>& cards = page_.handles.instances->cards();
  std::vector<std::string> keys;
  // Taken out first, so that the loop walks a list of its own: `render` clears the member, and a
  // signal may add to it.
  keys.swap(task_keys_);
  for (const std::string& key : keys) {
    // A card the last render did not draw: the whole page, to be sure.
    if (!list_.update_card(key, cards)) {
      // Without this mark `render` could skip `list_.show`, and the card would still have no
      // place.
      list_stale_ = true;
      render();
      return;
    }
  }
  // Progress is also drawn in the parts that show it, but only when the instance whose details are
  // open is among the changed ones.
  const auto& details = page_.details_instance_id;
  if (details && std::find(keys.begin(), keys.end(), *details) != keys.end()) {
    for (auto& part : parts_) {
      if (part.shows_progress) part.part->render();
    }
  }
  emit rendered();
}

// A count of 0 or less becomes 1, and a count equal to the current one neither signals nor lays
// out again.
void InstancesPageController::set_columns(int columns) {
  columns = std::max(1, columns);
  if (columns == columns_) return;
  columns_ = columns;
  emit columnsChanged();
  // At once: the view is told while it is being made, before it has made
  // any rows, and makes them only once.
  list_.set_columns(columns_);
}

PagePart* InstancesPageController::part(std::string_view name) const {
  for (const auto& part : parts_) {
    if (part.name == name) return part.part.get();
  }
  return nullptr;
}

QVariantMap InstancesPageController::inputs() const { return PublishedInputs::map(page_); }

void InstancesPageController::setInputText(const QString& name, const QString& text) {
  inputs_.typed(page_, name, text);
}

void InstancesPageController::publish_inputs() {
  if (inputs_.changed(page_)) emit inputsChanged();
}

// The names are added in a fixed order, so the same open parts compare equal and send no signal.
void InstancesPageController::publish_shown() {
  QStringList shown;
  if (const char* side = side_part_name(view_.side)) shown << QString::fromLatin1(side);
  if (view_.create_local_open) shown << QString::fromLatin1(kCreateLocalPart);
  if (view_.sign_in_shown) shown << QString::fromLatin1(kSignInPart);
  if (view_.advanced_accounts_shown) shown << QString::fromLatin1(kAdvancedAccountsPart);
  if (shown == shown_) return;
  shown_ = std::move(shown);
  emit shownChanged();
}

void InstancesPageController::render() {
  // Cleared before the work, so that a change made while rendering can queue another pass.
  render_queued_ = false;
  full_render_ = false;
  task_keys_.clear();
  view_ = render_instances_page(page_, window_, self_);
  // What is typed, or a panel opened, leaves the cards as they are.
  if (list_stale_ || list_language_ != ui_language()) {
    // The groups in `view_` hold pointers into this card list, so they are passed on in the same
    // render that made them. A new interface language rebuilds the list even when no entity has
    // changed.
    list_.show(view_.groups, page_.handles.instances->cards());
    list_stale_ = false;
    list_language_ = ui_language();
  }
  publish_shown();
  publish_inputs();
  for (auto& part : parts_) part.part->render();
  emit rendered();
}

// The control is looked up in `view_`, which is only as new as the last render, so a waiting one
// is run first. False means that no control answers the key here, or that none took the click.
bool InstancesPageController::escape(const QString& part) {
  // The update page covers the whole window.
  if (page_.handles.update->status()) return false;
  // A key may come before the render of what was typed just now.
  if (render_queued_) render();
  auto id = escape_control(view_, part.toStdString());
  return id && click(to_qstring(*id));
}

bool InstancesPageController::enter(const QString& input) {
  if (page_.handles.update->status()) return false;
  if (render_queued_) render();
  auto id = enter_control(view_, input.toStdString());
  return id && click(to_qstring(*id));
}

// The first taker ends the search: the card list, then the parts in the order in which they were
// registered.
bool InstancesPageController::click(const QString& id) {
  if (list_.run(id)) return true;
  std::string key = id.toStdString();
  for (auto& part : parts_) {
    if (part.part->click(key)) return true;
  }
  return false;
}

}  // namespace korvel
