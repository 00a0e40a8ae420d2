/*
 * Gives panel controllers their click handling and their change tracking for page inputs. Typed
 * text passes through store_input, while text rewritten elsewhere is found by inputs_changed when
 * announce compares the new view with the last one.
 */
#include "frontend/controller/panel_controller.hpp"

namespace korvel {

PanelController::PanelController(PageHost& host, QObject* parent) : QObject(parent), host_(host) {}

bool PanelController::click(const QString& id) { return actions_.run(id); }

QString PanelController::input_text(TextInput InstancesPage::*input) const {
  return to_qstring((host_.page().*input).text);
}

bool PanelController::store_input(TextInput InstancesPage::*input, const QString& text) {
  std::string value = text.toStdString();
  TextInput& stored = host_.page().*input;
  if (stored.text == value) return false;
  for (auto& told : told_) {
    if (told.input == input) told.text = value;
  }
  // Moved last, since the loop above still copies from value.
  stored.text = std::move(value);
  return true;
}

void PanelController::shows_inputs(std::initializer_list<TextInput InstancesPage::*> inputs) {
  for (auto input : inputs) told_.push_back({input, (host_.page().*input).text});
}

bool PanelController::inputs_changed() {
  bool changed = false;
  // No early exit at the first difference: a copy left stale would be reported again by the next
  // call.
  for (auto& told : told_) {
    const std::string& now = (host_.page().*told.input).text;
    if (now == told.text) continue;
    told.text = now;
    changed = true;
  }
  return changed;
}

void PanelController::set_input_text(TextInput InstancesPage::*input, const QString& text) {
  if (store_input(input, text)) emit inputsChanged();
}

void MapPanelController::announce(QVariantMap view) {
  // Called once and kept, because the call also updates the told texts and a second one would
  // answer false.
  const bool inputs = inputs_changed();
  const bool open_now = open();
  if (announced_ && !inputs && open_now == announced_open_ && view == view_map_) return;
  announced_ = true;
  announced_open_ = open_now;
  // Stored before the signals go out, so that a slot reading view() gets the new map.
  view_map_ = std::move(view);
  emit viewChanged();
  if (inputs) emit inputsChanged();
}

}  // namespace korvel
