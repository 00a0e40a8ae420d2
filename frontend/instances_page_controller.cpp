/*
 * Draws the instances page for QML and routes clicks back to actions. Entity changes are gathered
 * and drawn by one queued call: in full by `render` or, when only task progress moved, by
 * `render_tasks` for the cards concerned. `render` builds `view_`, turns it into rows, card lines
 * and the action table, then lets the parts draw. Card slots and line models are kept between
 * renders, so what did not change keeps its objects in the view. `click` uses what the last render
 * left behind, while `escape` and `enter` first run a render that is still waiting.
 */
#include "frontend/instances_page_controller.hpp"

#include <QQmlEngine>
#include <QWindow>
#include <algorithm>
#include <string_view>

#include "frontend/page_keys.hpp"
#include "frontend/page_texts.hpp"
#include "frontend/panel_actions.hpp"
#include "frontend/shell.hpp"
#include "frontend/version_selects.hpp"

namespace korvel {
namespace {

QString color_name(ThemeColor color) { return QString::fromLatin1(theme_color_name(color)); }

// The variant holds a bare pointer, so the owner must keep the object alive while a row names it.
QVariant object(QObject* o) { return QVariant::fromValue(o); }

// Frees a model that a view may still hold until the view has let go.
void release(std::unique_ptr<KeyedListModel> model) {
  // deleteLater acts once control is back in the event loop, by which time the current render has
  // replaced the rows that named the model.
  if (model) model.release()->deleteLater();
}

// Null for `None`, which `publish_shown` takes as no side panel.
const char* side_part(SideElement side) {
  switch (side) {
    case SideElement::Details: return kDetailsPart;
    case SideElement::Backends: return kBackendsPart;
    case SideElement::Accounts: return kAccountsPart;
    case SideElement::Settings: return kSettingsPart;
    case SideElement::None: break;
  }
  return nullptr;
}

// The ids of a card's controls start with one of these, the card's key
// after it.
constexpr std::string_view kCardPrefixes[] = {"local-unavailable-",
                                              "install-",
                                              "add-account-install-",
                                              "add-account-",
                                              "play-again-",
                                              "play-",
                                              "cancel-launch-",
                                              "cancel-",
                                              "retry-failed-local-",
                                              "retry-",
                                              "kill-",
                                              "settings-",
                                              "launch-after-install-"};

// The order must match `slot.values` in `draw_card`, since a role finds its value by position. A
// new role needs a value at the same place there.
const QList<QByteArray> kCardRoles = {
    "name",          "secondaryName", "detailLine",    "accountRow",      "accountText",
    "providerLabel", "borderColor",   "progressShown", "progress",        "pillLabel",
    "pillColor",     "pillAlpha",     "laiShown",      "laiId",           "laiLabel",
    "laiChecked",    "primaryId",     "primaryLabel",  "primaryDisabled", "settingsId",
    "settingsLabel"};

}  // namespace

// The position of an entry also picks its copy in `published_inputs_`, and its name is the key in
// `inputs` and `setInputText`.
const std::array<PageInput, 10> kPageInputs = {{
    {"manifest_url", &InstancesPage::manifest_url_input},
    {"offline_nickname", &InstancesPage::offline_nickname_input},
    {"telegram_base_url", &InstancesPage::telegram_base_url_input},
    {"elyby_client_id", &InstancesPage::elyby_client_id_input},
    {"elyby_client_secret", &InstancesPage::elyby_client_secret_input},
    {"elyby_launcher_name", &InstancesPage::elyby_launcher_name_input},
    {"memory", &InstancesPage::memory_input},
    {"jvm_options", &InstancesPage::jvm_options_input},
    {"instance_name", &InstancesPage::instance_name_input},
    {"java_path", &InstancesPage::java_path_input},
}};

void QtWindowOps::minimize() {
  if (window_) window_->showMinimized();
}

// Clears only the minimized bit, so a window that was maximized before it was minimized comes back
// maximized.
void QtWindowOps::activate() {
  if (!window_) return;
  window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->requestActivate();
}

// `self_` owns nothing: its deleter is empty, and it exists so that handlers can tell whether the
// controller still lives. The role names of `rows_` must stay in the order of `Role` in `render`.
InstancesPageController::InstancesPageController(FrontendHandles handles,
                                                 std::shared_ptr<SystemOpener> opener)
    : page_(make_instances_page(std::move(handles))),
      opener_(std::move(opener)),
      self_(this, [](PageHost*) {}),
      rows_({"kind", "group", "title", "stateText", "stateColor", "buttonId", "buttonLabel", "text",
             "heading", "boxColor", "cards"}) {}

InstancesPageController::~InstancesPageController() {
  // Handlers that outlive the page find it gone.
  self_.reset();
  // The parts were made with a reference to this controller, so they go while its members still
  // exist.
  parts_.clear();
}

// Parts are made after the signals are connected and before the first render, so that render
// reaches them too. Their order here is the order in which they are drawn and asked about clicks;
// an entry without a maker is skipped.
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

// Every connection has `this` as its context, so Qt drops it when the controller is destroyed,
// though the entities are shared and may live on.
void InstancesPageController::subscribe() {
  const FrontendHandles& h = page_.handles;
  auto redraw = [this] { mark_changed(); };
  connect(h.backends.get(), &BackendList::changed, this, redraw);
  connect(h.accounts.get(), &AccountEntries::changed, this, redraw);
  // While the placeholders wait for the settings, `settle_placeholders` decides whether there is
  // anything to draw, and marks the page itself once there is.
  connect(h.settings.get(), &LauncherSettingsEntries::changed, this, [this] {
    if (placeholders_waiting_) {
      settle_placeholders();
    } else {
      mark_changed();
    }
  });
  connect(h.auth.get(), &AuthSession::changed, this, redraw);
  // Only notes the key. The `changed` handler below queues the render, and as that runs later, the
  // two signals may come in either order within one turn of the event loop.
  connect(h.instances.get(), &InstanceEntries::tasksChanged, this,
          [this](const std::string& key) { task_keys_.push_back(key); });
  connect(h.instances.get(), &InstanceEntries::changed, this, [this] {
    sync_java_input_with_instances(page_, page_.handles.instances->cards());
    publish_inputs();
    // A new task snapshot changes one card's progress and nothing else.
    if (page_.handles.instances->only_tasks_changed()) {
      // Leaves `full_render_` alone: if an earlier change already asked for a full render, the
      // queued call still makes one.
      queue_render();
    } else {
      mark_changed();
    }
  });
  connect(h.local_create.get(), &LocalCreateEntries::gameVersionListChanged, this,
          [this] { note_game_versions_changed(*this); });
  connect(h.local_create.get(), &LocalCreateEntries::loaderVersionListChanged, this,
          [this] { note_loader_versions_changed(*this); });
  // The page is not marked here, only its inputs are published; the details controller draws
  // itself again on a Java lookup.
  connect(h.java.get(), &JavaResolveCache::javaResolveChanged, this,
          [this](const std::string& key) {
            fill_java_input_from_resolve(page_, *page_.handles.java, key);
            publish_inputs();
          });
}

// May run again and again: until the settings are published it only notes that it still waits, and
// the settings' `changed` signal calls it once more.
void InstancesPageController::settle_placeholders() {
  // The backend reads the settings file after the window may have opened.
  placeholders_waiting_ = !page_.handles.settings->published();
  if (placeholders_waiting_) return;
  choose_input_placeholders(page_);
  publish_inputs();
  // The parts show them too.
  mark_changed();
}

// The flag stays set until `render` runs, so task changes that follow cannot turn the waiting
// render into a partial one.
void InstancesPageController::mark_changed() {
  full_render_ = true;
  queue_render();
}

// However many changes arrive before the event loop runs the call, they are drawn together.
void InstancesPageController::queue_render() {
  if (render_queued_) return;
  render_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // A direct `render`, as from `set_columns` or `enter`, clears the flag and leaves this
        // call with nothing to do. If another change has queued a second call by then, the first
        // to run draws and the second returns here.
        if (!render_queued_) return;
        if (full_render_) {
          render();
        } else {
          render_tasks();
        }
      },
      Qt::QueuedConnection);
}

// Redraws only the cards whose keys were collected, and replaces just the lines they stand in.
void InstancesPageController::render_tasks() {
  render_queued_ = false;
  const std::vector<InstanceCard>& cards = page_.handles.instances->cards();
  std::vector<std::string> keys;
  keys.swap(task_keys_);
  for (const std::string& key : keys) {
    auto found = cards_.find(key);
    // Stays null when the key has no slot, which keeps the test below from reading `found` at the
    // end of the map.
    const InstanceCard* card = nullptr;
    if (found != cards_.end()) {
      size_t at = found->second.index;
      // The index from the last render is only a hint, used if the card there still has this key;
      // otherwise the list is searched.
      card = at < cards.size() && cards[at].key == key ? &cards[at] : find_card(cards, key);
    }
    // A card the last render did not draw: the whole page, to be sure.
    if (!card || !found->second.line) {
      render();
      return;
    }
    CardSlot& slot = found->second;
    // A key collected twice is drawn once: the second time, the slot already holds the same card.
    if (slot.card == *card) continue;
    draw_card(slot, *card, slot.hide_usernames);
    std::vector<KeyedListModel::Row> line;
    // The model takes whole lines, so the shown rows are copied and only this card's values
    // exchanged. The others keep their shared storage, by which `set_card_line` knows them as
    // unchanged.
    for (int i = 0; i < slot.line->count(); ++i) line.push_back(slot.line->row(i));
    if (slot.line_at < line.size()) line[slot.line_at].values = slot.values;
    slot.line->set_rows(std::move(line));
  }
  const auto& details = page_.details_instance_id;
  // The parts are left alone unless the open details belong to one of the changed cards, and then
  // only those that show progress are drawn.
  if (details && std::find(keys.begin(), keys.end(), *details) != keys.end()) {
    for (auto& part : parts_) {
      if (part.shows_progress) part.part->render();
    }
  }
  emit rendered();
}

void InstancesPageController::set_columns(int columns) {
  // At least 1, because `render` steps through the cards by this number and a step of 0 would not
  // end.
  columns = std::max(1, columns);
  if (columns == columns_) return;
  columns_ = columns;
  emit columnsChanged();
  // At once: the view is told while it is being made, before it has made
  // any rows, and makes them only once.
  render();
}

// The part stays owned by the controller; null when no part has the name.
PagePart* InstancesPageController::part(std::string_view name) const {
  for (const auto& part : parts_) {
    if (part.name == name) return part.part.get();
  }
  return nullptr;
}

QVariantMap InstancesPageController::inputs() const {
  QVariantMap map;
  for (const auto& in : kPageInputs) {
    const TextInput& input = page_.*in.input;
    map.insert(QString::fromLatin1(in.name),
               QVariantMap{{"text", to_qstring(input.text)},
                           {"placeholder", to_qstring(input.placeholder)},
                           {"masked", input.masked}});
  }
  return map;
}

// An unknown name changes nothing.
void InstancesPageController::setInputText(const QString& name, const QString& text) {
  for (size_t i = 0; i < kPageInputs.size(); ++i) {
    if (name != QLatin1String(kPageInputs[i].name)) continue;
    std::string typed = text.toStdString();
    (page_.*kPageInputs[i].input).text = typed;
    // What the field shows already; nothing to send back.
    published_inputs_[i].text = std::move(typed);
    return;
  }
}

// Sends one signal however many inputs differ. The copies are brought up to date first, so a
// second call without a change stays silent.
void InstancesPageController::publish_inputs() {
  bool changed = false;
  for (size_t i = 0; i < kPageInputs.size(); ++i) {
    const TextInput& now = page_.*kPageInputs[i].input;
    if (now == published_inputs_[i]) continue;
    published_inputs_[i] = now;
    changed = true;
  }
  if (changed) emit inputsChanged();
}

// Puts the side panel first, then whichever overlays are open, so the same state gives an equal
// list and no signal.
void InstancesPageController::publish_shown() {
  QStringList shown;
  if (const char* side = side_part(view_.side)) shown << QString::fromLatin1(side);
  if (view_.create_local_open) shown << QString::fromLatin1(kCreateLocalPart);
  if (view_.sign_in_shown) shown << QString::fromLatin1(kSignInPart);
  if (view_.advanced_accounts_shown) shown << QString::fromLatin1(kAdvancedAccountsPart);
  if (shown == shown_) return;
  shown_ = std::move(shown);
  emit shownChanged();
}

// Keeps the card, the username setting and the language next to the result, as `card_slot`
// compares all three to decide whether the slot can be used again.
void InstancesPageController::draw_card(CardSlot& slot, const InstanceCard& card,
                                        bool hide_usernames) {
  slot.card = card;
  slot.key = to_qstring(card.key);
  slot.hide_usernames = hide_usernames;
  slot.language = ui_language();
  slot.view = render_instance_card(card, hide_usernames, page_.handles.commands, self_);
  const InstanceCardView& v = slot.view;
  // Made once per slot and then only refilled, so the pointer in the row stays valid from one
  // drawing to the next.
  if (!slot.progress) slot.progress = std::make_unique<TaskProgressModel>();
  slot.progress->set_tasks(v.progress.empty() ? TaskSnapshot() : card.status.tasks);
  // A missing pill or checkbox becomes an empty one, because each role needs a value at its place;
  // `laiShown` tells the view whether the checkbox is there.
  const StatusPillView pill = v.pill.value_or(StatusPillView{});
  const CheckboxView lai = v.launch_after_install.value_or(CheckboxView{});
  // A fresh list has storage of its own, which is how `set_card_line` notices that the card was
  // redrawn.
  slot.values = {to_qstring(v.name),
                 to_qstring(v.secondary_name.value_or("")),
                 to_qstring(v.detail_line.value_or("")),
                 v.account_row,
                 to_qstring(v.account_text),
                 to_qstring(v.provider_label),
                 color_name(v.border),
                 !v.progress.empty(),
                 object(slot.progress.get()),
                 to_qstring(pill.label),
                 color_name(pill.color),
                 static_cast<double>(pill.alpha),
                 v.launch_after_install.has_value(),
                 to_qstring(lai.id),
                 to_qstring(lai.label),
                 lai.checked,
                 to_qstring(v.primary.id),
                 to_qstring(v.primary.label),
                 v.primary.disabled,
                 to_qstring(v.settings.id),
                 to_qstring(v.settings.label)};
}

InstancesPageController::CardSlot& InstancesPageController::card_slot(const InstanceCard& card,
                                                                      bool hide_usernames) {
  // Cards mostly come in the order of the last render: no lookup then.
  CardSlot* found =
      next_in_order_ < previous_order_.size() ? previous_order_[next_in_order_] : nullptr;
  // Moves on for a miss as well. If A, B, C becomes X, A, B, C, then X is compared with A, A with
  // B and so on, and all four are looked up by key, which costs time but gives the same result.
  ++next_in_order_;
  if (!found || found->card.key != card.key) found = &cards_[card.key];
  CardSlot& slot = *found;
  order_.push_back(&slot);
  // `drawn` is 0 for a slot that was just created, so it is drawn whatever its other fields hold.
  // The language is compared because the texts can change while the card does not.
  bool same = slot.drawn != 0 && slot.hide_usernames == hide_usernames &&
              slot.language == ui_language() && slot.card == card;
  if (!same) draw_card(slot, card, hide_usernames);
  // Marks the slot as used in this render; `render` removes the slots that lack the mark.
  slot.drawn = renders_;
  return slot;
}

// Compares storage rather than contents, which is cheap. A card that was redrawn to equal values
// therefore still counts as changed.
void InstancesPageController::set_card_line(KeyedListModel& line,
                                            std::vector<KeyedListModel::Row> cards) {
  // Unchanged cards hand over the very values they were shown with.
  bool same = line.count() == static_cast<int>(cards.size());
  for (int i = 0; same && i < line.count(); ++i) {
    const KeyedListModel::Row& shown = line.row(i);
    same = shown.key == cards[static_cast<size_t>(i)].key &&
           shown.values.isSharedWith(cards[static_cast<size_t>(i)].values);
  }
  if (!same) line.set_rows(std::move(cards));
}

void InstancesPageController::render() {
  // Cleared before any work, so a change marked during the render queues another one.
  render_queued_ = false;
  full_render_ = false;
  // The collected keys are dropped because a full render compares every card anyway.
  task_keys_.clear();
  ++renders_;
  // Each slot in the old order was drawn last time and so survived that render's cleanup, which
  // keeps these pointers valid.
  previous_order_.swap(order_);
  order_.clear();
  next_in_order_ = 0;
  view_ = render_instances_page(page_, window_, self_);
  const std::vector<InstanceCard>& all_cards = page_.handles.instances->cards();

  // Positions in a row's values, in the order of the role names given to `rows_` in the
  // constructor.
  enum Role {
    Kind,
    Group,
    Title,
    StateText,
    StateColor,
    ButtonId,
    ButtonLabel,
    Text,
    Heading,
    BoxColor,
    Cards,
    RoleCount
  };
  // What the row list shows besides the cards: when it is what it was, the
  // rows stay and only the lines of cards are looked at.
  std::string layout = std::to_string(columns_);
  // With 3 columns, a group "a" titled "A" with 7 cards gives "3", a new line, then "a", "A" and
  // "7" parted by tabs. Whether the header button is disabled is left out, since no row shows it
  // and the action table is rebuilt each time.
  for (const InstanceGroup& group : view_.groups) {
    layout += '\n' + group.key + '\t' + group.title + '\t' + std::to_string(group.cards.size());
    if (group.catalog_state) layout += '\t' + catalog_state_text(*group.catalog_state);
    if (group.header_button) layout += '\t' + group.header_button->id + group.header_button->label;
    if (group.empty_state) layout += '\t' + group.empty_state->heading + group.empty_state->hint;
    if (group.empty_text) layout += '\t' + *group.empty_text;
  }
  bool same_layout = layout == layout_;
  layout_ = std::move(layout);

  std::vector<KeyedListModel::Row> rows;
  decltype(card_lines_) lines_before;
  // Models still in use are taken back from here below; what remains at the end belongs to lines
  // that are gone.
  lines_before.swap(card_lines_);
  std::map<std::string, std::function<void()>, std::less<>> actions;
  const QString none;
  // Fills every role after the kind with an empty string, so callers set only what their kind of
  // row uses.
  auto row = [&](QString key, const char* kind) {
    KeyedListModel::Row r{std::move(key), {}};
    r.values.reserve(RoleCount);
    r.values.push_back(QString::fromLatin1(kind));
    for (int i = 1; i < RoleCount; ++i) r.values.push_back(none);
    return r;
  };

  bool first = true;
  for (const InstanceGroup& group : view_.groups) {
    // Row keys name the group by a short number of its own.
    int gid = group_ids_.try_emplace(group.key, static_cast<int>(group_ids_.size())).first->second;
    // With the same layout no row is built, so no key is needed. Otherwise the letter gives the
    // kind: "h2" is the header of group 2 and "c2.0" its first line of cards.
    QString g = same_layout ? QString() : QString::number(gid);
    if (!same_layout && !first) rows.push_back(row("s" + g, "separator"));
    first = false;

    // A disabled button gets no entry, so `click` finds nothing to run for its id.
    if (group.header_button && !group.header_button->disabled && group.header_button->on_click) {
      actions.emplace(group.header_button->id, group.header_button->on_click);
    }
    if (!same_layout) {
      KeyedListModel::Row header = row("h" + g, "header");
      header.values[Group] = to_qstring(group.key);
      header.values[Title] = to_qstring(group.title);
      if (group.catalog_state) {
        CatalogStateView state = catalog_state_view(*group.catalog_state);
        header.values[StateText] = to_qstring(state.text);
        header.values[StateColor] = color_name(state.color);
      }
      if (group.header_button) {
        header.values[ButtonId] = to_qstring(group.header_button->id);
        header.values[ButtonLabel] = to_qstring(group.header_button->label);
      }
      rows.push_back(std::move(header));
    }

    if (!group.cards.empty()) {
      size_t per_line = static_cast<size_t>(columns_);
      // With 7 cards and 3 columns, `at` is 0, 3 and 6 and `n` is 0, 1 and 2, giving lines of 3, 3
      // and 1 cards.
      for (size_t at = 0, n = 0; at < group.cards.size(); at += per_line, ++n) {
        std::pair<int, size_t> id{gid, n};
        std::unique_ptr<KeyedListModel>& model = card_lines_[id];
        // A line with the same group and number keeps its model, so the row that points to it
        // stays right even when the cards in it change.
        if (auto found = lines_before.find(id); found != lines_before.end()) {
          model = std::move(found->second);
          lines_before.erase(found);
        } else {
          model = std::make_unique<KeyedListModel>(kCardRoles);
        }
        std::vector<KeyedListModel::Row> line;
        line.reserve(per_line);
        for (size_t i = at; i < std::min(at + per_line, group.cards.size()); ++i) {
          CardSlot& slot = card_slot(*group.cards[i], group.hide_usernames);
          // The group's cards point into the entity's own list, so the difference is the position
          // there, which `render_tasks` tries first.
          slot.index = static_cast<size_t>(group.cards[i] - all_cards.data());
          slot.line = model.get();
          slot.line_at = i - at;
          line.push_back({slot.key, slot.values});
        }
        set_card_line(*model, std::move(line));
        // The same layout means the same columns and card counts, hence the same lines, and the
        // rows already shown point to these models.
        if (same_layout) continue;
        KeyedListModel::Row r = row("c" + g + "." + QString::number(n), "cards");
        r.values[Cards] = object(model.get());
        rows.push_back(std::move(r));
      }
    } else if (same_layout) {
      continue;
    } else if (group.empty_state) {
      KeyedListModel::Row r = row("e" + g, "emptyState");
      r.values[Heading] = to_qstring(group.empty_state->heading);
      r.values[Text] = to_qstring(group.empty_state->hint);
      r.values[BoxColor] = color_name(group.empty_state->border);
      rows.push_back(std::move(r));
    } else if (group.empty_text) {
      KeyedListModel::Row r = row("e" + g, "emptyText");
      r.values[Text] = to_qstring(*group.empty_text);
      rows.push_back(std::move(r));
    }
  }
  // Rows are replaced before the old models are released, so that the list no longer names them.
  if (!same_layout) rows_.set_rows(std::move(rows));
  for (auto& [key, model] : lines_before) release(std::move(model));
  // Removes the slots of cards that this render did not draw. It must wait until all cards are
  // placed, because `card_slot` follows pointers to the slots of the last render.
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (it->second.drawn == renders_) {
      ++it;
      continue;
    }
    release(std::move(it->second.progress));
    it = cards_.erase(it);
  }
  actions_ = std::move(actions);

  publish_shown();
  publish_inputs();
  // Parts draw last, when the new `view_`, rows and actions are in place.
  for (auto& part : parts_) part.part->render();
  emit rendered();
}

// Finds the card from the control's id. "play-again-x" is first read as "play-again-" with key
// "x"; if that card has no such control, "play-" with key "again-x" is tried. Comparing the full
// id with the card's controls settles which reading is right.
bool InstancesPageController::run_card_action(const std::string& id) {
  for (std::string_view prefix : kCardPrefixes) {
    if (!std::string_view(id).starts_with(prefix)) continue;
    auto found = cards_.find(id.substr(prefix.size()));
    if (found == cards_.end()) continue;
    const InstanceCardView& v = found->second.view;
    // A copy, because the action may draw the page again and remove the slot that `v` refers to.
    std::function<void()> action;
    if (v.primary.id == id && !v.primary.disabled) action = v.primary.on_click;
    if (v.settings.id == id) action = v.settings.on_click;
    if (v.launch_after_install && v.launch_after_install->id == id &&
        !v.launch_after_install->disabled)
      action = v.launch_after_install->on_click;
    // Empty when the card has no control with this id or the control is disabled; a shorter prefix
    // may still match.
    if (!action) continue;
    action();
    return true;
  }
  return false;
}

bool InstancesPageController::escape(const QString& part) {
  // The update page covers the whole window.
  if (page_.handles.update->status()) return false;
  // A key may come before the render of what was typed just now.
  if (render_queued_) render();
  // No control for the part means nothing ran, and the result is false.
  auto id = escape_control(view_, part.toStdString());
  return id && click(to_qstring(*id));
}

// Follows the rules of `escape`: nothing runs behind the update page, and a waiting render comes
// first so that `view_` is current.
bool InstancesPageController::enter(const QString& input) {
  if (page_.handles.update->status()) return false;
  if (render_queued_) render();
  auto id = enter_control(view_, input.toStdString());
  return id && click(to_qstring(*id));
}

// Asks the header buttons, then the cards, then the parts in their order, and stops at the first
// that runs something.
bool InstancesPageController::click(const QString& id) {
  std::string key = id.toStdString();
  if (auto found = actions_.find(key); found != actions_.end()) {
    // The action may draw the page again, which replaces the table.
    auto action = found->second;
    action();
    return true;
  }
  if (run_card_action(key)) return true;
  for (auto& part : parts_) {
    if (part.part->click(key)) return true;
  }
  return false;
}

}  // namespace korvel
