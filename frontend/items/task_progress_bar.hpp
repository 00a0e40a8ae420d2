#pragma once
// One progress row drawn by one item: the bar filled by the stage's
// fraction, its outline and the text over it on one line, centred while it
// fits, else from the padding and cut at the row's edge. A new snapshot
// changes a row's text several times a second; a text item laid out its
// line again and rebuilt its glyph nodes each time, which was most of a
// progress tick's cost. Here the line is shaped once per text and the row
// repainted.
//
// Two bare items of its own carry what it draws, for finding and reading:
// "task-progress-fill" (the filled part's size) and "task-progress-text"
// (the text, its line count and natural width, where it starts).

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QQuickPaintedItem>
#include <QString>

namespace korvel {

// The rows' font, and a row's text on one line as the row draws it: the
// glyphs and their places a QTextLayout of it gives, the counts after a
// label's " · " put together from what was learnt of the font (when it
// shapes them by pairs only) rather than shaped at every new count.
QFont task_progress_font();
QList<QGlyphRun> task_progress_glyphs(const QString& text);

class TaskProgressText : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(int lineCount READ line_count NOTIFY textChanged)

 public:
  explicit TaskProgressText(QQuickItem* parent);
  const QString& text() const { return text_; }
  int line_count() const { return text_.isEmpty() ? 0 : 1; }
  void set_text(const QString& text);

 signals:
  void textChanged();

 private:
  QString text_;
};

class TaskProgressBar : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE set_text NOTIFY textChanged)
  Q_PROPERTY(double fraction READ fraction WRITE set_fraction NOTIFY fractionChanged)
  Q_PROPERTY(QColor trackColor MEMBER track_color_ WRITE set_track_color NOTIFY lookChanged)
  Q_PROPERTY(QColor textColor MEMBER text_color_ WRITE set_text_color NOTIFY lookChanged)
  Q_PROPERTY(double radius MEMBER radius_ WRITE set_radius NOTIFY lookChanged)

 public:
  explicit TaskProgressBar(QQuickItem* parent = nullptr);

  const QString& text() const { return text_; }
  void set_text(const QString& text);
  double fraction() const { return fraction_; }
  void set_fraction(double fraction);
  void set_track_color(const QColor& color);
  void set_text_color(const QColor& color);
  void set_radius(double radius);

  void paint(QPainter* painter) override;

 signals:
  void textChanged();
  void fractionChanged();
  void lookChanged();

 protected:
  void geometryChange(const QRectF& next, const QRectF& old) override;

 private:
  // Places the text and sizes the fill for the row's width.
  void place();

  QString text_;
  double fraction_ = 0;
  QColor track_color_, text_color_;
  double radius_ = 0;
  QList<QGlyphRun> runs_;
  double text_width_ = 0, text_height_ = 0;
  QQuickItem* fill_;
  TaskProgressText* label_;
};

}  // namespace korvel
