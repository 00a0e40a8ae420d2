/*
 * Turns the instance that the page has open into the map and row models QML binds to, and
 * registers the shown controls as click actions along the way. A render finds the card, builds the
 * view from it and publishes it; publishing first clears the old actions, so the clicks that work
 * belong to what was drawn last. With no open card the same path runs over an empty view. Typed
 * text goes the other way, straight into the page's inputs. A Java lookup asks for a queued
 * render, which any direct render makes needless and drops.
 */
#include "frontend/controller/instance_details.hpp"

#include "frontend/page_state.hpp"

namespace korvel {
namespace {

QVariantMap input_map(const TextInput& input) {
  return {{"text", to_qstring(input.text)}, {"placeholder", to_qstring(input.placeholder)}};
}

// In QML a missing text and an empty one read the same; where the difference matters, a separate
// flag is needed, as `failed` is for the failure message.
QString optional_text(const std::optional<std::string>& text) {
  return text ? to_qstring(*text) : QString();
}

// The same table gives a model its role names and each row its values, so a role added here
// reaches both.
const RoleTable<AccountChoiceRow> kAccountRoles = {
    {"elementId", [](const AccountChoiceRow& r) -> QVariant { return to_qstring(r.choose.id); }},
    {"label", [](const AccountChoiceRow& r) -> QVariant { return to_qstring(r.choose.label); }},
    {"disabled", [](const AccountChoiceRow& r) -> QVariant { return r.choose.disabled; }},
    {"name", [](const AccountChoiceRow& r) -> QVariant { return to_qstring(r.name); }},
    {"provider", [](const AccountChoiceRow& r) -> QVariant { return to_qstring(r.provider); }},
};

// These roles are named `isChecked` and `isDisabled`, unlike the plain `disabled` of the other two
// tables, and a delegate has to use the names as spelled.
const RoleTable<CheckboxView> kOptionalSetRoles = {
    {"elementId", [](const CheckboxView& b) -> QVariant { return to_qstring(b.id); }},
    {"label", [](const CheckboxView& b) -> QVariant { return to_qstring(b.label); }},
    {"isChecked", [](const CheckboxView& b) -> QVariant { return b.checked; }},
    {"isDisabled", [](const CheckboxView& b) -> QVariant { return b.disabled; }},
};

const RoleTable<ButtonView> kPresetRoles = {
    {"elementId", [](const ButtonView& b) -> QVariant { return to_qstring(b.id); }},
    {"label", [](const ButtonView& b) -> QVariant { return to_qstring(b.label); }},
    {"disabled", [](const ButtonView& b) -> QVariant { return b.disabled; }},
};

// The view as QML reads it. Each control is offered as it is shown, so
// that what is shown is what a click can reach.
struct ShownDetails {
  // The controller's own set, borrowed. Building a map or a row adds its controls here, so a
  // builder called twice in one publish would register them twice.
  ClickActions& actions;

  QVariantMap button(const ButtonView& b) {
    QVariantMap shown = actions.add(b);
    shown.insert("shown", true);
    return shown;
  }

  // An absent button keeps the four keys of a present one, so bindings find a value for each. It
  // is not added to the actions, so no click can reach it.
  QVariantMap button(const std::optional<ButtonView>& b) {
    if (b) return button(*b);
    return {{"id", QString()}, {"label", QString()}, {"disabled", true}, {"shown", false}};
  }

  QVariantMap runtime(const RuntimeSectionView& r) {
    return {
        {"effectiveMemory", to_qstring(r.effective_memory)},
        {"defaultMemory", optional_text(r.default_memory)},
        {"memoryInput", input_map(r.memory_input)},
        {"saveMemory", button(r.save_memory)},
        {"clearMemory", button(r.clear_memory)},
        {"gcCaption", to_qstring(r.gc_caption)},
        {"jvmOptionsCaption", to_qstring(r.jvm_options_caption)},
        {"jvmOptionsInput", input_map(r.jvm_options_input)},
        {"saveJvmOptions", button(r.save_jvm_options)},
        {"clearJvmOptions", button(r.clear_jvm_options)},
        {"javaWait", optional_text(r.java_wait)},
        {"javaRequirement", optional_text(r.java_requirement)},
        {"javaPathInput", input_map(r.java_path_input)},
        {"javaSet", button(r.java_set)},
        {"javaFind", button(r.java_find)},
        {"javaBrowse", button(r.java_browse)},
        {"javaStatus", optional_text(r.java_status)},
    };
  }

  // Accounts, optional mods and presets are not in this map; they travel as rows of the list
  // models.
  QVariantMap details(const InstanceDetailsView& v) {
    const DetailsActions& a = v.actions;
    return {
        {"key", to_qstring(v.key)},
        {"title", to_qstring(v.title)},
        {"subtitle", to_qstring(v.subtitle)},
        {"close", button(v.close)},
        {"statusTitle", to_qstring(v.status_title)},
        {"statusLabel", to_qstring(v.status_label)},
        {"failureHeading", to_qstring(v.failure_heading)},
        {"failed", v.failure_message.has_value()},
        {"failureMessage", optional_text(v.failure_message)},
        {"optionalModsTitle", to_qstring(v.optional_mods_title)},
        {"optionalModsHint", to_qstring(v.optional_mods_hint)},
        {"accountTitle", to_qstring(v.account_title)},
        {"accountHint", to_qstring(v.account_hint)},
        {"addAccount", button(v.add_account)},
        {"overrideTitle", to_qstring(v.override_title)},
        {"runtimeTitle", to_qstring(v.runtime_title)},
        {"runtime", runtime(v.runtime)},
        {"actionsTitle", to_qstring(v.actions_title)},
        {"play", button(a.play)},
        {"kill", button(a.kill)},
        {"resync", button(a.resync)},
        {"hardResync", button(a.hard_resync)},
        {"deleteOrRemove", button(a.delete_or_remove)},
        {"deleteHint", optional_text(a.delete_hint)},
        {"accountNote", optional_text(a.account_note)},
        {"update", button(a.update)},
        {"logsTitle", to_qstring(v.logs_title)},
        {"openFolder", button(v.open_folder)},
        {"openLogs", button(v.open_logs)},
    };
  }

  // The button's id serves as the row's key as well as its `elementId` role. The row builders
  // below follow the same pattern: offer the control first, then make its row.
  KeyedListModel::Row account(const AccountChoiceRow& r) {
    actions.offer(r.choose);
    return kAccountRoles.row(to_qstring(r.choose.id), r);
  }

  KeyedListModel::Row optional_set(const CheckboxView& set) {
    actions.offer(set);
    return kOptionalSetRoles.row(to_qstring(set.id), set);
  }

  KeyedListModel::Row preset(const ButtonView& b) {
    actions.offer(b);
    return kPresetRoles.row(to_qstring(b.id), b);
  }
};

}  // namespace

// A prompt of its own is made only when none is given. `prompt_` may refer to it, which works
// because `own_prompt_` is declared, and so constructed, first.
InstanceDetailsController::InstanceDetailsController(PageHost& host, PathPrompt* prompt,
                                                     QObject* parent)
    : MapPanelController(host, parent),
      own_prompt_(prompt ? nullptr : std::make_unique<QmlPathPrompt>()),
      prompt_(prompt ? *prompt : *own_prompt_),
      optional_mods_(kOptionalSetRoles.names()),
      select_accounts_(kAccountRoles.names()),
      override_accounts_(kAccountRoles.names()),
      gc_presets_(kPresetRoles.names()) {
  // A lookup's change is not marked on the page, yet the status line and
  // the Java input show it. Queued, so the page's own handlers of the same
  // change have run first.
  connect(host_.page().handles.java.get(), &JavaResolveCache::javaResolveChanged, this,
          [this](const std::string&) { render_call_.ask(); });
  // This first draw gives the map its keys even when no details are open.
  render();
}

void InstanceDetailsController::render() {
  // A draw still waiting in the queue would only repeat this one.
  render_call_.drop();
  InstancesPage& page = host_.page();
  // Cleared first, so an id that names no card leaves the details closed. The page keeps that id,
  // and the details open once a render finds the card.
  shown_.reset();
  if (page.details_instance_id) {
    if (const InstanceCard* card =
            find_card(page.handles.instances->cards(), *page.details_instance_id))
      shown_ = render_instance_details(host_, *card, page.handles.accounts->accounts(), prompt_);
  }
  publish();
}

void InstanceDetailsController::publish() {
  // Has to come before the builders run: they add to this set, and buttons of the previous draw
  // would otherwise stay clickable.
  actions_.clear();
  ShownDetails show{actions_};
  std::vector<KeyedListModel::Row> mods, selects, overrides, presets;
  if (shown_) {
    for (const auto& row : shown_->select_rows) selects.push_back(show.account(row));
    for (const auto& row : shown_->override_rows) overrides.push_back(show.account(row));
    for (const auto& set : shown_->optional_mods) mods.push_back(show.optional_set(set));
    for (const auto& b : shown_->runtime.gc_presets) presets.push_back(show.preset(b));
  }
  // The progress and the rows are replaced before the map is announced, so whatever reacts to the
  // announcement already reads the new rows.
  progress_.set_tasks(shown_ ? shown_->tasks : TaskSnapshot());
  optional_mods_.set_rows(std::move(mods));
  select_accounts_.set_rows(std::move(selects));
  override_accounts_.set_rows(std::move(overrides));
  gc_presets_.set_rows(std::move(presets));
  // Closed, the keys stay with empty values, so the view's bindings hold.
  announce(show.details(shown_ ? *shown_ : InstanceDetailsView{}));
}

// A name other than these three leaves `target` null and the edit is dropped. The page is not
// marked, so a keystroke does not cause a draw; the text simply waits in the page.
void InstanceDetailsController::editInput(const QString& input, const QString& text) {
  InstancesPage& page = host_.page();
  TextInput* target = nullptr;
  if (input == QLatin1String("memory-input")) target = &page.memory_input;
  if (input == QLatin1String("jvm-options-input")) target = &page.jvm_options_input;
  if (input == QLatin1String("java-path-input")) target = &page.java_path_input;
  if (target) target->text = text.toStdString();
}

}  // namespace korvel
