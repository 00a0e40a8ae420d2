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
  stored.text = std::move(value);
  return true;
}

void PanelController::set_input_text(TextInput InstancesPage::*input, const QString& text) {
  if (store_input(input, text)) emit inputsChanged();
}

}  // namespace korvel
