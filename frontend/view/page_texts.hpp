#pragma once
// Texts and colours the instances page and its dialogs share: a provider's
// name, a backend catalog's state, and a text input read as typed.

#include <string>

#include "bridge/events.hpp"
#include "frontend/page_record.hpp"
#include "frontend/view/view.hpp"
#include "instance/auth_provider_config_value.hpp"

namespace korvel {

// "Microsoft", "Telegram (<base URL>)", "Ely.by", "Офлайн"/"Offline".
std::string provider_display_name(const AuthProviderConfig& provider);

// The state of a backend's catalog in the current language ("offline",
// "3 instances", a failure's own message) and the colour it is drawn in.
std::string catalog_state_text(const BackendRow& row);
ThemeColor catalog_state_color(CatalogStatus status);

// The whole text as typed: no trimming, no other change.
inline std::string input_text_to_string(const TextInput& input) { return input.text; }

}  // namespace korvel
