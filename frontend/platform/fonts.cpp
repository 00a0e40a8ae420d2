/*
 * Registers the listed font files from a directory fixed at build time, then sets the
 * application-wide font, even when a face failed to load.
 */
#include "frontend/platform/fonts.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>

#include "utils/logging.hpp"

namespace korvel {
namespace {

constexpr const char* kFaces[] = {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf",
                                  "Inter-Bold.otf"};

bool add_faces() {
  bool all = true;
  for (const char* face : kFaces) {
    QString path = QStringLiteral(KORVEL_UI_FONT_DIR "/") + QLatin1String(face);
    // A negative id means the file was not added; the loop goes on so that the remaining weights
    // still load.
    if (QFontDatabase::addApplicationFont(path) < 0) {
      log_warn("launcher_frontend", "Failed to load the UI font {}", path.toStdString());
      all = false;
    }
  }
  // Once: every later set would tell every window of a change.
  QFont font(QString::fromLatin1(kUiFontFamily));
  font.setPixelSize(kUiFontPixelSize);
  QGuiApplication::setFont(font);
  return all;
}

}  // namespace

bool load_ui_fonts() {
  // The static is initialised on the first call only, so a failed load is not retried.
  static const bool loaded = add_faces();
  return loaded;
}

}  // namespace korvel
