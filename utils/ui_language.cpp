/*
 * Keeps the UI language in one atomic and picks Russian or English text by it at the moment of the
 * call. Settings code passes through resolve_language_code, which reduces a tag to "ru" or "en",
 * before it reaches the atomic. Text produced earlier does not change when the language does.
 */
#include "utils/ui_language.hpp"

#include <atomic>

namespace korvel {

namespace {
// Relaxed order is enough, because no other data is published through this value.
std::atomic<UiLanguage> g_language{UiLanguage::English};
}  // namespace

UiLanguage ui_language() { return g_language.load(std::memory_order_relaxed); }

void set_ui_language(UiLanguage language) { g_language.store(language, std::memory_order_relaxed); }

void set_ui_language(std::string_view code) {
  set_ui_language(code == "ru" ? UiLanguage::Russian : UiLanguage::English);
}

std::string resolve_language_code(std::optional<std::string_view> explicit_code,
                                  std::optional<std::string_view> system_tag) {
  std::optional<std::string_view> code = explicit_code ? explicit_code : system_tag;
  if (!code) return "en";
  // "ru-RU" gives "ru" and "-ru" gives an empty text; without a separator, substr takes the whole
  // code.
  std::string_view primary = code->substr(0, code->find_first_of("-_"));
  return primary == "ru" ? "ru" : "en";
}

std::string system_ui_language(const platform::EnvLookup& env) {
  auto languages = platform::preferred_ui_languages(env);
  if (languages.empty()) return resolve_language_code(std::nullopt, std::nullopt);
  return resolve_language_code(std::nullopt, languages.front());
}

std::string_view tr(std::string_view ru, std::string_view en) {
  return ui_language() == UiLanguage::Russian ? ru : en;
}

std::string signing_in_to_launch_text(std::string_view instance_name) {
  return tr_format("Вход для запуска {}", "Signing in to launch {}", instance_name);
}

void apply_loaded_settings_language(std::optional<std::string>& language,
                                    const std::function<std::string()>& system_language) {
  // A stored code is kept as it is, even "RU", which the next line resolves to English.
  if (!language) language = system_language();
  set_ui_language(resolve_language_code(*language, std::nullopt));
}

std::string apply_saved_settings_language(const std::optional<std::string>& language) {
  std::string code = resolve_language_code(
      language ? std::optional<std::string_view>(*language) : std::nullopt, std::nullopt);
  set_ui_language(code);
  return code;
}

}  // namespace korvel
