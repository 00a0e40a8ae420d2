#include "frontend/controller/instances_page_controller.hpp"

#include <QQmlEngine>
#include <QWindow>
#include <algorithm>
#include <string_view>
#include <utility>

#include "frontend/controller/panel_actions.hpp"
#include "frontend/controller/shell.hpp"
#include "frontend/page_keys.hpp"
#include "frontend/version_selects.hpp"
#include "frontend/view/page_texts.hpp"

namespace korvel {

void QtWindowOps::minimize() {
  if (window_) window_->showMinimized();
}

void QtWindowOps::activate() {
  if (!window_) return;
  window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->requestActivate();
}

InstancesPageController::InstancesPageController(FrontendHandles handles,
                                                 std::shared_ptr<SystemOpener> opener)
    : page_(make_instances_page(std::move(handles))),
      opener_(std::move(opener)),
      self_(this, [](PageHost*) {}),
      list_(page_.handles.commands, self_) {}

InstancesPageController::~InstancesPageController() {
  // Handlers that outlive the page find it gone.
  self_.reset();
  parts_.clear();
}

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

namespace {

// What the page's own render reads beside its state and the settings: the
// bookkeeping around a game run, the side element and the overlays.
constexpr unsigned kPageReads = kReadsInstances | kReadsBackends | kReadsAuth;
// What the card list shows.
constexpr unsigned kListReads = kReadsInstances | kReadsBackends;

// What is typed, or an entity another part reads, leaves a part as it is.
bool draws(const PagePart& part, unsigned changed) {
  return changed == kReadsEverything || (part.reads() & changed) != 0;
}

}  // namespace

void InstancesPageController::subscribe() {
  const FrontendHandles& h = page_.handles;
  connect(h.backends.get(), &BackendList::changed, this, [this] { mark_changed(kReadsBackends); });
  connect(h.accounts.get(), &AccountEntries::changed, this,
          [this] { mark_changed(kReadsAccounts); });
  connect(h.settings.get(), &LauncherSettingsEntries::changed, this, [this] {
    if (placeholders_waiting_) {
      settle_placeholders();
    } else {
      mark_changed();
    }
  });
  connect(h.auth.get(), &AuthSession::changed, this, [this] { mark_changed(kReadsAuth); });
  connect(h.instances.get(), &InstanceEntries::tasksChanged, this, [this](const std::string& key) {
    // Several snapshots of one card within a turn draw it once.
    if (std::find(task_keys_.begin(), task_keys_.end(), key) == task_keys_.end())
      task_keys_.push_back(key);
  });
  connect(h.instances.get(), &InstanceEntries::changed, this, [this] {
    sync_java_input_with_instances(page_, page_.handles.instances->cards());
    publish_inputs();
    // A new task snapshot changes one card's progress and nothing else.
    if (page_.handles.instances->only_tasks_changed()) {
      queue_render();
    } else {
      mark_changed(kReadsInstances);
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

void InstancesPageController::mark_changed() { mark_changed(kReadsEverything); }

void InstancesPageController::mark_changed(unsigned what) {
  changed_ |= what;
  queue_render();
}

void InstancesPageController::queue_render() { render_call_.ask(); }

bool InstancesPageController::render_tasks(std::vector<std::string> keys) {
  const std::vector<InstanceCard>& cards = page_.handles.instances->cards();
  for (const std::string& key : keys) {
    if (!list_.update_card(key, cards)) return false;
  }
  const auto& details = page_.details_instance_id;
  if (details && std::find(keys.begin(), keys.end(), *details) != keys.end()) {
    for (auto& part : parts_) {
      // Else drawn with the rest.
      if (part.shows_progress && !draws(*part.part, changed_)) part.part->render();
    }
  }
  return true;
}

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
  render_call_.drop();
  std::vector<std::string> keys;
  keys.swap(task_keys_);
  if (changed_ & kPageReads) view_ = render_instances_page(page_, window_, self_);
  if (changed_ & kListReads) {
    list_.show(view_.groups, page_.handles.instances->cards());
  } else if (!render_tasks(std::move(keys))) {
    // A card the last render did not draw: the whole page, to be sure.
    changed_ = kReadsEverything;
    render();
    return;
  }
  publish_shown();
  publish_inputs();
  const unsigned changed = std::exchange(changed_, 0u);
  for (auto& part : parts_) {
    if (draws(*part.part, changed)) part.part->render();
  }
  emit rendered();
}

bool InstancesPageController::click_for_key(
    const std::function<std::optional<std::string>(const InstancesPageView&)>& control) {
  // The update page covers the whole window.
  if (page_.handles.update->status()) return false;
  // A key may come before the render of what was typed just now.
  if (render_call_.pending()) render();
  auto id = control(view_);
  return id && click(to_qstring(*id));
}

bool InstancesPageController::escape(const QString& part) {
  return click_for_key([part = part.toStdString()](const InstancesPageView& view) {
    return escape_control(view, part);
  });
}

bool InstancesPageController::enter(const QString& input) {
  return click_for_key([input = input.toStdString()](const InstancesPageView& view) {
    return enter_control(view, input);
  });
}

bool InstancesPageController::click(const QString& id) {
  if (list_.run(id)) return true;
  std::string key = id.toStdString();
  for (auto& part : parts_) {
    if (part.part->click(key)) return true;
  }
  return false;
}

}  // namespace korvel
