#pragma once
// The sign-in overlay as QML reads it.

#include <QtQml/qqmlregistration.h>

#include "frontend/controller/panel_controller.hpp"
#include "frontend/view/sign_in_panel.hpp"

namespace korvel {

// The overlay as QML reads it; the QR image itself comes from `AuthQr`.
class SignInPanelController : public korvel::MapPanelController {
  Q_OBJECT
  QML_NAMED_ELEMENT(SignInPanelController)
  QML_UNCREATABLE("made by the instances page")
  // The same as `open`: the overlay shows while a prompt is held.
  Q_PROPERTY(bool shown READ shown NOTIFY viewChanged)

 public:
  explicit SignInPanelController(PageHost& host, QObject* parent = nullptr);

  // The prompt's context names the instance it is for.
  static constexpr unsigned kReads = kReadsAuth | kReadsInstances;

  bool open() const override { return shown_; }
  bool shown() const { return shown_; }

  void render() override;

 private:
  bool shown_ = false;
};

}  // namespace korvel
