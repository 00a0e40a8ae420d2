/*
 * Keeps the language code that QML binds to in step with the process-wide language, read once in
 * `make` and again on each settings change.
 */
#include "frontend/controller/shell.hpp"

#include "utils/ui_language.hpp"

namespace korvel {

std::unique_ptr<Shell> Shell::make(std::shared_ptr<LauncherSettingsEntries> settings) {
  std::unique_ptr<Shell> shell(new Shell(std::move(settings)));
  shell->language_ = ui_language() == UiLanguage::Russian ? "ru" : "en";
  QObject::connect(shell->settings_.get(), &LauncherSettingsEntries::changed, shell.get(),
                   &Shell::sync_language);
  return shell;
}

Shell* Shell::create(QQmlEngine* qml, QJSEngine*) { return exposed<Shell>(qml, "korvelShell"); }

void Shell::sync_language() {
  QString now = ui_language() == UiLanguage::Russian ? "ru" : "en";
  // Settings can change without touching the language; the early return spares the views a
  // needless redraw.
  if (now == language_) return;
  language_ = now;
  emit languageChanged();
}

}  // namespace korvel
