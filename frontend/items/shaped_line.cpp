/*
 * Lays a text out as one line and returns its glyph runs and natural width; an invalid line gives
 * neither.
 */
#include "frontend/items/shaped_line.hpp"

#include <QTextLayout>

namespace korvel {

Shaped shape(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return {};
  return {layout.glyphRuns(), line.naturalTextWidth()};
}

}  // namespace korvel
