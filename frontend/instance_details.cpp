/*
 * Keeps the details panel of one instance in step with the page. A render looks up the open
 * instance's card, builds its view and publishes it in three forms: actions for the buttons, rows
 * for the list models and one map of plain values for QML. Java lookups ask for a render through
 * the event loop, while the constructor renders at once. Typed text goes the other way, straight
 * into the page's inputs.
 */
#include "frontend/instance_details.hpp"

#include <QMetaObject>

#include "frontend/page_state.hpp"

namespace korvel {
namespace {

QVariantMap button_map(const ButtonView& b) {
  return {{"id", to_qstring(b.id)},
          {"label", to_qstring(b.label)},
          {"disabled", b.disabled},
          {"shown", true}};
}

// A missing button still yields the same four keys, hidden and disabled, so QML reads a defined
// value for each. The call inside passes a plain ButtonView and so picks the overload above, not
// this one again.
QVariantMap button_map(const std::optional<ButtonView>& b) {
  if (b) return button_map(*b);
  return {{"id", QString()}, {"label", QString()}, {"disabled", true}, {"shown", false}};
}

QVariantMap input_map(const TextInput& input) {
  return {{"text", to_qstring(input.text)}, {"placeholder", to_qstring(input.placeholder)}};
}

// None and an empty text come out alike here. Where the view must tell them apart it needs a flag
// of its own, as `failed` is for `failureMessage`.
QString optional_text(const std::optional<std::string>& text) {
  return text ? to_qstring(*text) : QString();
}

QVariantMap runtime_map(const RuntimeSectionView& r) {
  return {
      {"effectiveMemory", to_qstring(r.effective_memory)},
      {"defaultMemory", optional_text(r.default_memory)},
      {"memoryInput", input_map(r.memory_input)},
      {"saveMemory", button_map(r.save_memory)},
      {"clearMemory", button_map(r.clear_memory)},
      {"gcCaption", to_qstring(r.gc_caption)},
      {"jvmOptionsCaption", to_qstring(r.jvm_options_caption)},
      {"jvmOptionsInput", input_map(r.jvm_options_input)},
      {"saveJvmOptions", button_map(r.save_jvm_options)},
      {"clearJvmOptions", button_map(r.clear_jvm_options)},
      {"javaWait", optional_text(r.java_wait)},
      {"javaRequirement", optional_text(r.java_requirement)},
      {"javaPathInput", input_map(r.java_path_input)},
      {"javaSet", button_map(r.java_set)},
      {"javaFind", button_map(r.java_find)},
      {"javaBrowse", button_map(r.java_browse)},
      {"javaStatus", optional_text(r.java_status)},
  };
}

// Holds single values only: the account, mod and GC preset rows and the tasks go through their
// models in publish(). The set of keys is the same for every view, whatever is absent from it.
QVariantMap details_map(const InstanceDetailsView& v) {
  const DetailsActions& a = v.actions;
  return {
      {"key", to_qstring(v.key)},
      {"title", to_qstring(v.title)},
      {"subtitle", to_qstring(v.subtitle)},
      {"close", button_map(v.close)},
      {"statusTitle", to_qstring(v.status_title)},
      {"statusLabel", to_qstring(v.status_label)},
      {"failureHeading", to_qstring(v.failure_heading)},
      {"failed", v.failure_message.has_value()},
      {"failureMessage", optional_text(v.failure_message)},
      {"optionalModsTitle", to_qstring(v.optional_mods_title)},
      {"optionalModsHint", to_qstring(v.optional_mods_hint)},
      {"accountTitle", to_qstring(v.account_title)},
      {"accountHint", to_qstring(v.account_hint)},
      {"addAccount", button_map(v.add_account)},
      {"overrideTitle", to_qstring(v.override_title)},
      {"runtimeTitle", to_qstring(v.runtime_title)},
      {"runtime", runtime_map(v.runtime)},
      {"actionsTitle", to_qstring(v.actions_title)},
      {"play", button_map(a.play)},
      {"kill", button_map(a.kill)},
      {"resync", button_map(a.resync)},
      {"hardResync", button_map(a.hard_resync)},
      {"deleteOrRemove", button_map(a.delete_or_remove)},
      {"deleteHint", optional_text(a.delete_hint)},
      {"accountNote", optional_text(a.account_note)},
      {"update", button_map(a.update)},
      {"logsTitle", to_qstring(v.logs_title)},
      {"openFolder", button_map(v.open_folder)},
      {"openLogs", button_map(v.open_logs)},
  };
}

// The values must stay in the order of the role names given to both account models in the
// constructor: elementId, label, disabled, name, provider. The button's id serves twice, as the
// row's key and as its first value.
KeyedListModel::Row account_row(const AccountChoiceRow& r) {
  QString id = to_qstring(r.choose.id);
  return {id,
          {id, to_qstring(r.choose.label), r.choose.disabled, to_qstring(r.name),
           to_qstring(r.provider)}};
}

}  // namespace

// Without a prompt from the caller the controller makes and owns one; a passed prompt is only
// referred to and must outlive it. Since `prompt_` may bind to `*own_prompt_`, `own_prompt_` has
// to be declared, and so initialised, first.
InstanceDetailsController::InstanceDetailsController(PageHost& host, PathPrompt* prompt,
                                                     QObject* parent)
    : MapPanelController(host, parent),
      own_prompt_(prompt ? nullptr : std::make_unique<QmlPathPrompt>()),
      prompt_(prompt ? *prompt : *own_prompt_),
      optional_mods_({"elementId", "label", "isChecked", "isDisabled"}),
      select_accounts_({"elementId", "label", "disabled", "name", "provider"}),
      override_accounts_({"elementId", "label", "disabled", "name", "provider"}),
      gc_presets_({"elementId", "label", "disabled"}) {
  // A lookup's change is not marked on the page, yet the status line and
  // the Java input show it.
  connect(host_.page().handles.java.get(), &JavaResolveCache::javaResolveChanged, this,
          [this](const std::string&) { schedule_render(); });
  render();
}

void InstanceDetailsController::schedule_render() {
  // Queued, so the page's own handlers of the same change have run first.
  if (render_queued_) return;
  // Further calls before the event loop gets to the queued one add nothing: three lookups changing
  // in a row give one render.
  render_queued_ = true;
  // With `this` as the context object, a call still queued when the controller is destroyed is
  // dropped rather than run on a dead object.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before rendering, so a change announced during the render queues another one
        // instead of being swallowed.
        render_queued_ = false;
        render();
      },
      Qt::QueuedConnection);
}

void InstanceDetailsController::render() {
  InstancesPage& page = host_.page();
  // Reset first, so both ways of finding nothing, no instance open or an id whose card is gone,
  // publish a closed panel rather than the previous view.
  shown_.reset();
  if (page.details_instance_id) {
    if (const InstanceCard* card =
            find_card(page.handles.instances->cards(), *page.details_instance_id))
      shown_ = render_instance_details(host_, *card, page.handles.accounts->accounts(), prompt_);
  }
  publish();
}

void InstanceDetailsController::publish() {
  // Built anew each time, so a button that has left the view leaves no action behind.
  actions_.clear();
  std::vector<KeyedListModel::Row> mods, selects, overrides, presets;
  // When closed, nothing is offered and the four row lists stay empty, which empties the models
  // below.
  if (shown_) {
    const InstanceDetailsView& v = *shown_;
    auto add = [this](const ButtonView& b) { actions_.offer(b); };
    auto add_optional = [&](const std::optional<ButtonView>& b) {
      if (b) add(*b);
    };
    add(v.close);
    add_optional(v.add_account);
    for (const auto& row : v.select_rows) {
      add(row.choose);
      selects.push_back(account_row(row));
    }
    for (const auto& row : v.override_rows) {
      add(row.choose);
      overrides.push_back(account_row(row));
    }
    // Values follow the role order of `optional_mods_`, where the checked state comes before the
    // disabled one.
    for (const auto& set : v.optional_mods) {
      actions_.offer(set);
      QString id = to_qstring(set.id);
      mods.push_back({id, {id, to_qstring(set.label), set.checked, set.disabled}});
    }
    const RuntimeSectionView& r = v.runtime;
    for (const ButtonView* b : {&r.save_memory, &r.clear_memory, &r.save_jvm_options,
                                &r.clear_jvm_options, &r.java_set, &r.java_find, &r.java_browse})
      add(*b);
    for (const auto& b : r.gc_presets) {
      add(b);
      QString id = to_qstring(b.id);
      presets.push_back({id, {id, to_qstring(b.label), b.disabled}});
    }
    const DetailsActions& a = v.actions;
    add(a.play);
    add(a.kill);
    add_optional(a.resync);
    add_optional(a.hard_resync);
    add(a.delete_or_remove);
    add_optional(a.update);
    add(v.open_folder);
    add(v.open_logs);
  }
  // The models are filled before the map is compared, because the map holds neither rows nor
  // tasks. If only a mod set's check mark changes, its row is updated here, the maps compare equal
  // and the function returns without emitting viewChanged.
  progress_.set_tasks(shown_ ? shown_->tasks : TaskSnapshot());
  optional_mods_.set_rows(std::move(mods));
  select_accounts_.set_rows(std::move(selects));
  override_accounts_.set_rows(std::move(overrides));
  gc_presets_.set_rows(std::move(presets));
  // Closed, the keys stay with empty values, so the view's bindings hold.
  // An unchanged view is not announced: the page draws on every change.
  QVariantMap view = details_map(shown_ ? *shown_ : InstanceDetailsView{});
  if (view == view_map_) return;
  view_map_ = std::move(view);
  emit viewChanged();
}

// Stores what was typed, as UTF-8, in the page's matching input; a name other than these three is
// ignored. It starts no render itself, so the published map keeps its earlier text until the next
// one.
void InstanceDetailsController::editInput(const QString& input, const QString& text) {
  InstancesPage& page = host_.page();
  TextInput* target = nullptr;
  if (input == QLatin1String("memory-input")) target = &page.memory_input;
  if (input == QLatin1String("jvm-options-input")) target = &page.jvm_options_input;
  if (input == QLatin1String("java-path-input")) target = &page.java_path_input;
  if (target) target->text = text.toStdString();
}

}  // namespace korvel
