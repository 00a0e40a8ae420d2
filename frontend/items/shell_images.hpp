#pragma once
// Images the QML draws that are made in code: the large two-layer shadow as
// a nine-patch ("image://shell/shadow-lg"), because the software scene graph
// of offscreen runs drops shader effects.

#include <QImage>
#include <QQuickImageProvider>

namespace korvel {

inline constexpr const char* kShellImageProvider = "shell";

// The shadow's reach outside the card on every side, and the part of the
// image on each side that the nine-patch does not stretch.
inline constexpr int kShadowMargin = 24;
inline constexpr int kShadowBorder = 56;

// Black at 10 %: offset (0, 10), blur 15, spread -3, under offset (0, 4),
// blur 6, spread -4, around a card that starts `kShadowMargin` in.
QImage large_shadow_image();

class ShellImageProvider : public QQuickImageProvider {
 public:
  ShellImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override;
};

}  // namespace korvel
