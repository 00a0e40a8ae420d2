#pragma once
// The sign-in overlay: while a sign-in waits for the user, what it is for,
// where to go and which code to type, the QR image of the link, a button
// that opens the link and one that cancels. It keeps nothing of its own and
// goes when the backend clears the prompt.

#include <optional>
#include <string>

#include "frontend/page_host.hpp"
#include "frontend/view/view.hpp"

namespace korvel {

struct SignInPanelView {
  // False while no prompt is held; nothing else is filled then.
  bool shown = false;
  std::string heading;
  std::optional<std::string> context;
  std::string instruction;
  // For a link with a code only.
  std::optional<std::string> device_code;
  bool has_qr_image = false;
  ButtonView open_link;
  ButtonView cancel;
};

// Element ids of the selectable texts.
inline constexpr const char* kAuthContextId = "auth-context";
inline constexpr const char* kAuthInstructionId = "auth-instruction";
inline constexpr const char* kAuthDeviceCodeId = "auth-device-code";
inline constexpr const char* kAuthCancelId = "auth-cancel";

// Texts in the current language. "auth-open-link" opens the link only when
// it is an http or https address: it comes from a remote service.
SignInPanelView render_sign_in_panel(PageHost& host);

}  // namespace korvel
