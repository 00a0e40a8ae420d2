/*
 * Turns the sign-in view into the map QML reads and keeps the view's shown flag for `open` and
 * `shown`.
 */
#include "frontend/controller/sign_in_panel.hpp"

namespace korvel {

SignInPanelController::SignInPanelController(PageHost& host, QObject* parent)
    : MapPanelController(host, parent) {
  render();
}

void SignInPanelController::render() {
  SignInPanelView view = render_sign_in_panel(host_);
  // Stored before `announce`, so whoever reads `open` or `shown` in response finds the new value.
  shown_ = view.shown;
  actions_.clear();
  QVariantMap map = {
      {"heading", to_qstring(view.heading)},
      {"hasContext", view.context.has_value()},
      {"context", to_qstring(view.context.value_or(std::string()))},
      {"instruction", to_qstring(view.instruction)},
      {"hasDeviceCode", view.device_code.has_value()},
      {"deviceCode", to_qstring(view.device_code.value_or(std::string()))},
      {"hasQrImage", view.has_qr_image},
  };
  if (!view.shown) {
    // The hidden card keeps its element ids, with nothing to click.
    view.open_link = {.id = "auth-open-link", .disabled = true};
    view.cancel = {.id = kAuthCancelId, .disabled = true};
  }
  map.insert("openLink", actions_.add(view.open_link));
  map.insert("cancel", actions_.add(view.cancel));
  announce(std::move(map));
}

}  // namespace korvel
