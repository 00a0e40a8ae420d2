/*
 * Turns provider configurations and catalog states into short texts in the current language, and
 * catalog states into colours. The language is read at the call and the result is a string of its
 * own, so a caller has to ask again after a language switch.
 */
#include "frontend/view/page_texts.hpp"

#include <fmt/format.h>

#include "utils/ui_language.hpp"

namespace korvel {

std::string provider_display_name(const AuthProviderConfig& provider) {
  switch (provider.kind()) {
    case AuthProviderConfig::Kind::Microsoft: return "Microsoft";
    case AuthProviderConfig::Kind::Telegram:
      return fmt::format("Telegram ({})", provider.get<TGAuthProvider>()->auth_base_url);
    case AuthProviderConfig::Kind::ElyBy: return "Ely.by";
    case AuthProviderConfig::Kind::Offline: break;
  }
  return std::string(tr("Офлайн", "Offline"));
}

std::string catalog_state_text(const BackendRow& row) {
  switch (row.status) {
    case CatalogStatus::None: return std::string(tr("не загружено", "not fetched"));
    case CatalogStatus::Loading: return std::string(tr("Обновление...", "Refreshing..."));
    case CatalogStatus::Loaded:
      // fmt::runtime is needed because tr picks the format string while the program runs, and fmt
      // cannot check such a string at compile time.
      return fmt::format(fmt::runtime(tr("{} инстансов", "{} instances")), row.instance_count);
    case CatalogStatus::Offline: return std::string(tr("офлайн", "offline"));
    case CatalogStatus::Failed: break;
  }
  // Reached for a failure, whose message may be null; the text is then empty.
  return row.message ? *row.message : std::string();
}

ThemeColor catalog_state_color(CatalogStatus status) {
  switch (status) {
    case CatalogStatus::None: return ThemeColor::MutedForeground;
    case CatalogStatus::Loading: return ThemeColor::Yellow;
    case CatalogStatus::Loaded: return ThemeColor::Foreground;
    case CatalogStatus::Offline:
    case CatalogStatus::Failed: break;
  }
  return ThemeColor::Red;
}

}  // namespace korvel
