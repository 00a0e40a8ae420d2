#pragma once
// The process-wide UI language. Every text the launcher itself shows is a
// Russian/English pair written where it is used; the pair is chosen by the
// language in force when the text is produced.

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "utils/platform/platform.hpp"

namespace korvel {

enum class UiLanguage : uint8_t { English, Russian };

// English until something sets it. Any thread may read or set it.
UiLanguage ui_language();
void set_ui_language(UiLanguage language);
// Russian for exactly "ru", English for every other text.
void set_ui_language(std::string_view code);

// "ru" or "en": the explicit code when present, else the system tag; "ru"
// only when the text before the first "-" or "_" is exactly "ru".
std::string resolve_language_code(std::optional<std::string_view> explicit_code,
                                  std::optional<std::string_view> system_tag);

// The first of the user's preferred UI languages, resolved to "ru" or "en".
std::string system_ui_language(const platform::EnvLookup& env = platform::process_env());

// Picks the version for the current language.
std::string_view tr(std::string_view ru, std::string_view en);

template <class... Args>
std::string tr_format(fmt::format_string<Args...> ru, fmt::format_string<Args...> en,
                      Args&&... args) {
  if (ui_language() == UiLanguage::Russian) return fmt::format(ru, std::forward<Args>(args)...);
  return fmt::format(en, std::forward<Args>(args)...);
}

// The prompt shown while the account signs in before a launch.
std::string signing_in_to_launch_text(std::string_view instance_name);

// The launcher settings' `language` field at load: a stored code decides the
// UI language; when there is none, the system's code is stored and used.
void apply_loaded_settings_language(
    std::optional<std::string>& language,
    const std::function<std::string()>& system_language = [] { return system_ui_language(); });

// The `language` of settings being saved: reduced to "ru" or "en", which is
// what is stored and what the UI language follows. Returns the stored code.
std::string apply_saved_settings_language(const std::optional<std::string>& language);

}  // namespace korvel
