#pragma once
// The launcher settings panel as QML reads it.

#include <QtQml/qqmlregistration.h>

#include "frontend/controller/panel_controller.hpp"
#include "frontend/view/settings_panel.hpp"

namespace korvel {

// The panel as QML reads it; `open` is the page's flag.
class SettingsPanelController : public korvel::MapPanelController {
  Q_OBJECT
  QML_NAMED_ELEMENT(SettingsPanelController)
  QML_UNCREATABLE("made by the instances page")

 public:
  explicit SettingsPanelController(PageHost& host, QObject* parent = nullptr);

  bool open() const override { return host_.page().global_settings_open; }

  void render() override;
};

}  // namespace korvel
