#pragma once
// The window-wide values QML binds to. `language` follows the settings the
// backend publishes; every text binding reads it, directly or through a
// view that draws again on its change, so a switch shows at the next frame.

#include <QtQml/qqmlregistration.h>
#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <memory>

#include "frontend/entity/launcher_settings_entries.hpp"
#include "utils/fatal.hpp"

namespace korvel {

inline constexpr const char* kMainWindowTitle = "Korvel Launcher";
inline constexpr const char* kApplicationId = "com.vaskerholm42.korvel_launcher";

class Shell : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString language READ language NOTIFY languageChanged)
  Q_PROPERTY(QString title READ title CONSTANT)

 public:
  static std::unique_ptr<Shell> make(std::shared_ptr<LauncherSettingsEntries> settings);
  static Shell* create(QQmlEngine* qml, QJSEngine* js);

  // "ru" or "en", as the process-wide language was when the settings last
  // changed.
  QString language() const { return language_; }
  QString title() const { return QString::fromLatin1(kMainWindowTitle); }

  // Hands a singleton made before the engine to the engine's QML, which
  // would otherwise make a second one; the caller keeps ownership.
  static void expose(QQmlEngine& engine, const char* name, QObject* object) {
    engine.setProperty(name, QVariant::fromValue(object));
  }
  template <class T>
  static T* exposed(QQmlEngine* engine, const char* name) {
    auto* object = qobject_cast<T*>(engine->property(name).value<QObject*>());
    if (!object) fatal_error("a QML singleton was not made before its engine");
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
  }

 signals:
  void languageChanged();

 private:
  explicit Shell(std::shared_ptr<LauncherSettingsEntries> settings)
      : settings_(std::move(settings)) {}
  void sync_language();

  std::shared_ptr<LauncherSettingsEntries> settings_;
  QString language_;
};

}  // namespace korvel
