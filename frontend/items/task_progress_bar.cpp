#include "frontend/items/task_progress_bar.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>

#include "frontend/items/shaped_line.hpp"
#include "frontend/platform/fonts.hpp"

namespace korvel {
namespace {

// The theme's measures (Theme.qml), in pixels.
constexpr double kPadding = 0.5 * kUiFontPixelSize;
constexpr double kMinHeight = 22;

// What the counts after a label are made of ("12/40", "1.5 / 3.0 MB").
const QString kCountChars = QStringLiteral("0123456789./ MB");

bool right_to_left(const QString& text) {
  for (QChar c : text) {
    switch (c.direction()) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirRLI:
      case QChar::DirFSI: return true;
      default: break;
    }
  }
  return false;
}

// The rows' font and the texts shaped in it lately: a row that waits (a
// stage without counts) and the details dialog's copy of the card's rows
// show the same texts. Used on the thread that lays out the rows only.
struct RowFont {
  QFont app, font;
  double line_height = 0;
  QHash<QString, Shaped> shaped;
  // Each count character's glyph and how far its successor starts from it
  // (its advance and their kerning), learnt from a shaped line holding every
  // pair. When the font shapes by pairs only (checked on another line),
  // a new count is put together from them, not shaped: the same glyphs at
  // the same places.
  QHash<QChar, quint32> glyphs;
  QHash<QPair<QChar, QChar>, double> steps;
  QRawFont raw;
  double baseline = 0;

  explicit RowFont(const QFont& a) : app(a), font(a) {
    font.setPixelSize(static_cast<int>(0.75 * kUiFontPixelSize));
    const QFontMetricsF metrics(font);
    // A text item's height for one line: whole pixels.
    line_height = std::ceil(metrics.ascent() + metrics.descent());
    learn_count_glyphs();
  }

  // Every pair of the count characters (and the dot before the first).
  static QString pairs(bool reversed) {
    QString out = QString(QChar(0xb7)) + QLatin1Char(' ');
    for (QChar a : kCountChars) {
      for (QChar b : kCountChars) out += reversed ? QString(b) + a : QString(a) + b;
    }
    return out + QLatin1Char('0');
  }

  void learn_count_glyphs() {
    const QString line = pairs(false);
    const Shaped whole = shape(line, font);
    if (whole.runs.size() != 1) return;
    const QGlyphRun& run = whole.runs[0];
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> at = run.positions();
    if (indexes.size() != line.size() || at.size() != line.size()) return;
    raw = run.rawFont();
    baseline = at[0].y();
    for (qsizetype i = 0; i < line.size(); ++i) {
      auto known = glyphs.constFind(line[i]);
      if (known != glyphs.constEnd() && *known != indexes[i]) return fail();
      glyphs.insert(line[i], indexes[i]);
      if (i == 0) continue;
      const QPair<QChar, QChar> pair{line[i - 1], line[i]};
      const double step = at[i].x() - at[i - 1].x();
      auto seen = steps.constFind(pair);
      if (seen != steps.constEnd() && std::abs(*seen - step) > 1e-6) return fail();
      steps.insert(pair, step);
    }
    // A line's width ends with its last glyph's advance.
    for (QChar c : kCountChars) {
      if (c == QLatin1Char(' ')) continue;
      const Shaped one = shape(QString(c), font);
      if (one.runs.size() != 1) return fail();
      advances.insert(c, one.width);
    }
    const QString check = pairs(true);
    if (!same(shape(check, font), compose(check, QChar(), 0))) fail();
  }

  void fail() {
    glyphs.clear();
    steps.clear();
    advances.clear();
  }

  QHash<QChar, double> advances;

  static bool same(const Shaped& a, const Shaped& b) {
    if (a.runs.size() != b.runs.size() || std::abs(a.width - b.width) > 1e-3) return false;
    for (qsizetype i = 0; i < a.runs.size(); ++i) {
      if (a.runs[i].glyphIndexes() != b.runs[i].glyphIndexes()) return false;
      const QList<QPointF> pa = a.runs[i].positions(), pb = b.runs[i].positions();
      for (qsizetype j = 0; j < pa.size(); ++j) {
        if (std::abs(pa[j].x() - pb[j].x()) > 1e-3 || std::abs(pa[j].y() - pb[j].y()) > 1e-3)
          return false;
      }
    }
    return true;
  }

  // The characters put together as one run, the first at `x` (or after
  // `before`, drawn at `x`); empty when a glyph or step is not known.
  Shaped compose(const QString& text, QChar before, double x) const {
    if (glyphs.isEmpty() || text.isEmpty()) return {};
    QList<quint32> indexes;
    QList<QPointF> positions;
    QChar previous = before;
    double at = x;
    for (QChar c : text) {
      auto glyph = glyphs.constFind(c);
      if (glyph == glyphs.constEnd()) return {};
      if (!previous.isNull()) {
        auto step = steps.constFind({previous, c});
        if (step == steps.constEnd()) return {};
        at += *step;
      }
      indexes << *glyph;
      positions << QPointF(at, baseline);
      previous = c;
    }
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    return {{run}, at + advances.value(previous) - x};
  }

  Shaped shape_of(const QString& text) {
    auto at = shaped.constFind(text);
    if (at != shaped.constEnd()) return *at;
    // "{label} · {counts}": the label shaped once, the counts put together.
    const QString separator = QStringLiteral(" \u00b7 ");
    const qsizetype cut = text.lastIndexOf(separator);
    if (cut > 0 && !glyphs.isEmpty()) {
      // Up to the dot: a line's width leaves out the blanks it ends in.
      const QString label = text.left(cut + 2);
      if (!right_to_left(label)) {
        Shaped out = cached(label);
        const QList<QPointF> dot =
            out.runs.isEmpty() ? QList<QPointF>() : out.runs.back().positions();
        Shaped counts;
        if (!dot.isEmpty() && out.runs.back().rawFont() == raw)
          counts = compose(text.mid(label.size()), QChar(0xb7), dot.back().x());
        if (!counts.runs.isEmpty()) {
          // They join the label's last run, as in a line; the dot is
          // drawn by the label.
          QGlyphRun& last = out.runs.back();
          last.setGlyphIndexes(last.glyphIndexes() + counts.runs[0].glyphIndexes());
          last.setPositions(dot + counts.runs[0].positions());
          out.width = dot.back().x() + counts.width;
          return out;
        }
      }
    }
    return cached(text);
  }

  const Shaped& cached(const QString& text) {
    auto at = shaped.constFind(text);
    if (at != shaped.constEnd()) return *at;
    if (shaped.size() >= 64) shaped.clear();
    return *shaped.insert(text, shape(text, font));
  }
};

RowFont& row_font() {
  // Never freed: fonts must not outlive the application's font machinery,
  // which a static's destructor would.
  static RowFont* font = nullptr;
  const QFont app = QGuiApplication::font();
  if (!font || font->app != app) {
    delete font;
    font = new RowFont(app);
  }
  return *font;
}

// What a row's outline depends on.
struct Outline {
  double width = 0, height = 0, ratio = 1;
  QRgb color = 0;
  double radius = 0;
  bool operator==(const Outline&) const = default;
};

size_t qHash(const Outline& o, size_t seed = 0) {
  return qHashMulti(seed, o.width, o.height, o.ratio, o.color, o.radius);
}

}  // namespace

QFont task_progress_font() { return row_font().font; }

QList<QGlyphRun> task_progress_glyphs(const QString& text) {
  return row_font().shape_of(text).runs;
}

TaskProgressText::TaskProgressText(QQuickItem* parent) : QQuickItem(parent) {
  setObjectName(QStringLiteral("task-progress-text"));
}

void TaskProgressText::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  emit textChanged();
}

TaskProgressBar::TaskProgressBar(QQuickItem* parent)
    : QQuickPaintedItem(parent), fill_(new QQuickItem(this)), label_(new TaskProgressText(this)) {
  setAntialiasing(true);
  // What does not fit is cut at the row's edge.
  setClip(true);
  fill_->setObjectName(QStringLiteral("task-progress-fill"));
  const double line = row_font().line_height;
  label_->setHeight(line);
  setImplicitHeight(std::max(kMinHeight, line));
}

void TaskProgressBar::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  Shaped shaped = row_font().shape_of(text_);
  runs_ = std::move(shaped.runs);
  text_width_ = shaped.width;
  label_->set_text(text_);
  label_->setImplicitWidth(std::ceil(text_width_));
  label_->setWidth(std::ceil(text_width_));
  place();
  update();
  emit textChanged();
}

void TaskProgressBar::set_fraction(double fraction) {
  if (fraction == fraction_) return;
  fraction_ = fraction;
  place();
  update();
  emit fractionChanged();
}

void TaskProgressBar::set_track_color(const QColor& color) {
  if (color == track_color_) return;
  track_color_ = color;
  update();
  emit lookChanged();
}

void TaskProgressBar::set_text_color(const QColor& color) {
  if (color == text_color_) return;
  text_color_ = color;
  update();
  emit lookChanged();
}

void TaskProgressBar::set_radius(double radius) {
  if (radius == radius_) return;
  radius_ = radius;
  update();
  emit lookChanged();
}

void TaskProgressBar::geometryChange(const QRectF& next, const QRectF& old) {
  QQuickPaintedItem::geometryChange(next, old);
  if (next.size() != old.size()) place();
}

void TaskProgressBar::place() {
  const double w = width(), h = height();
  fill_->setSize({w * fraction_, h});
  const double natural = label_->implicitWidth();
  // Centred while it fits; a longer text starts at the padding.
  label_->setX(natural <= w - 2 * kPadding ? (w - natural) / 2 : kPadding);
  // Centred as an anchor centres it: on a whole pixel.
  label_->setY(std::floor((h - label_->height()) / 2));
}

void TaskProgressBar::paint(QPainter* painter) {
  const double w = width(), h = height();
  painter->setRenderHint(QPainter::Antialiasing);
  // A rectangle's corners are never rounder than half its side.
  auto corner = [&](double side) { return std::min({radius_, side / 2, h / 2}); };
  const double filled = w * fraction_;
  if (filled > 0) {
    const double r = corner(filled);
    painter->setPen(Qt::NoPen);
    painter->setBrush(track_color_);
    painter->drawRoundedRect(QRectF(0, 0, filled, h), r, r);
  }
  // The outline, one pixel inside the row: the same for every row of a
  // width, so drawn once and copied.
  const double ratio = painter->device()->devicePixelRatioF();
  const Outline key{w, h, ratio, track_color_.rgba(), radius_};
  // Painting may run on a render thread, one per window.
  static QMutex outlines_mutex;
  static QHash<Outline, QImage> outlines;
  QMutexLocker lock(&outlines_mutex);
  auto found = outlines.constFind(key);
  if (found == outlines.constEnd()) {
    if (outlines.size() >= 16) outlines.clear();
    QImage image((QSizeF(w, h) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter outline(&image);
    outline.setRenderHint(QPainter::Antialiasing);
    const double r = std::max(0.0, corner(w) - 0.5);
    outline.setPen(QPen(track_color_, 1));
    outline.setBrush(Qt::NoBrush);
    outline.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), r, r);
    outline.end();
    found = outlines.insert(key, image);
  }
  painter->drawImage(QPointF(0, 0), *found);
  painter->setPen(text_color_);
  const QPointF at(label_->x(), label_->y());
  for (const QGlyphRun& run : runs_) painter->drawGlyphRun(at, run);
}

}  // namespace korvel
