#pragma once
// A text laid out on one line by the text engine, for items that draw their
// texts themselves.

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QString>

namespace korvel {

// A text on one line, shaped, and its natural width.
struct Shaped {
  QList<QGlyphRun> runs;
  double width = 0;
};

Shaped shape(const QString& text, const QFont& font);

}  // namespace korvel
