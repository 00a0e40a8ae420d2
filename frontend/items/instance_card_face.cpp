#include "frontend/items/instance_card_face.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "frontend/items/shaped_line.hpp"
#include "frontend/platform/fonts.hpp"

namespace korvel {
namespace {

// The theme's measures (Theme.qml), in pixels.
constexpr double kRem = kUiFontPixelSize;
constexpr double kPad = 0.75 * kRem;
constexpr double kGap = 0.75 * kRem;
constexpr double kCardWidth = 20 * kRem;
constexpr double kCardMinHeight = 10 * kRem;
constexpr double kContentWidth = kCardWidth - 2 * kPad;
constexpr double kButtonGap = 0.5 * kRem;
constexpr double kButtonWidth = (kContentWidth - kButtonGap) / 2;
constexpr double kButtonHeight = 2.25 * kRem;
constexpr double kLaiHeight = 20;
constexpr double kProviderGap = 0.25 * kRem;
constexpr int kPillLines = 2;

QFont font_of(const QFont& app, double pixel_size, int weight = QFont::Normal) {
  QFont font = app;
  font.setPixelSize(static_cast<int>(pixel_size));
  if (weight != QFont::Normal) font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

// One of the card's fonts, and the texts shaped in it lately: most cards
// share their labels, and shaping is the dearest part of a card's layout.
struct CardFont {
  QFont font;
  QFontMetricsF metrics;
  QHash<QString, Shaped> shaped;

  CardFont(const QFont& app, double pixel_size, int weight = QFont::Normal)
      : font(font_of(app, pixel_size, weight)), metrics(font) {}

  const Shaped& shape_of(const QString& text) {
    auto at = shaped.constFind(text);
    if (at != shaped.constEnd()) return *at;
    if (shaped.size() >= 512) shaped.clear();
    return *shaped.insert(text, shape(text, font));
  }

  // Cut at the right end with an ellipsis when wider than the room, as a
  // text item elides.
  Shaped within(const QString& text, double room) {
    const Shaped& whole = shape_of(text);
    if (whole.width <= room) return whole;
    return shape(metrics.elidedText(text, Qt::ElideRight, room), font);
  }
};

// The card's fonts, made again when the application's font changes. Used
// on the thread that lays out the cards only.
struct CardFonts {
  QFont app;
  CardFont title, small, button;

  explicit CardFonts(const QFont& a)
      : app(a), title(a, kRem, 600), small(a, 0.75 * kRem), button(a, 0.875 * kRem) {}
};

CardFonts& card_fonts() {
  // Never freed: fonts must not outlive the application's font machinery,
  // which a static's destructor would.
  static CardFonts* fonts = nullptr;
  const QFont app = QGuiApplication::font();
  if (!fonts || fonts->app != app) {
    delete fonts;
    fonts = new CardFonts(app);
  }
  return *fonts;
}

// A text item's height for one line: whole pixels.
double line_height(const QFontMetricsF& metrics) {
  return std::ceil(metrics.ascent() + metrics.descent());
}

// Where a centred child of the given size starts: on a whole pixel, as an
// anchor centres it.
double centred(double outer, double inner) { return std::floor((outer - inner) / 2); }

void fill_rounded(QPainter* painter, const QRectF& rect, double radius, const QColor& color) {
  painter->setPen(Qt::NoPen);
  painter->setBrush(color);
  painter->drawRoundedRect(rect, radius, radius);
}

// A one-pixel border inside the rectangle.
void stroke_rounded(QPainter* painter, const QRectF& rect, double radius, const QColor& color) {
  painter->setPen(QPen(color, 1));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

// What a card draws besides its texts.
struct Chrome {
  QSizeF size;
  double pixel_ratio = 1;
  QRgb border = 0, pill = 0, button = 0, focus = 0;
  double radius = 0, radius_large = 0;
  double pill_top = 0, pill_height = 0, buttons_top = 0;
  bool primary_faded = false, primary_focus = false, settings_focus = false;

  bool operator==(const Chrome&) const = default;
};

size_t qHash(const Chrome& c, size_t seed = 0) {
  return qHashMulti(seed, c.size.width(), c.size.height(), c.pixel_ratio, c.border, c.pill,
                    c.button, c.focus, c.pill_top, c.pill_height, c.buttons_top, c.primary_faded,
                    c.primary_focus, c.settings_focus);
}

QImage draw_chrome(const Chrome& c) {
  QImage image((c.size * c.pixel_ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(c.pixel_ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  stroke_rounded(&painter, QRectF(QPointF(0, 0), c.size), c.radius_large,
                 QColor::fromRgba(c.border));
  if (c.pill_height > 0) {
    fill_rounded(&painter, QRectF(kPad, c.pill_top, kContentWidth, c.pill_height), c.radius,
                 QColor::fromRgba(c.pill));
  }
  // A disabled button fades.
  auto button = [&](double x, bool focused, double opacity) {
    const QRectF rect(x, c.buttons_top, kButtonWidth, kButtonHeight);
    painter.setOpacity(opacity);
    fill_rounded(&painter, rect, c.radius, QColor::fromRgba(c.button));
    if (focused) stroke_rounded(&painter, rect, c.radius, QColor::fromRgba(c.focus));
  };
  button(kPad, c.primary_focus, c.primary_faded ? 0.45 : 1);
  button(kPad + kButtonWidth + kButtonGap, c.settings_focus, 1);
  return image;
}

}  // namespace

InstanceCardButton::InstanceCardButton(QQuickItem* parent) : QQuickItem(parent) {
  setActiveFocusOnTab(true);
  setSize({kButtonWidth, kButtonHeight});
}

void InstanceCardButton::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  emit textChanged();
}

InstanceCardFace::InstanceCardFace(QQuickItem* parent)
    : QQuickPaintedItem(parent),
      primary_(new InstanceCardButton(this)),
      settings_(new InstanceCardButton(this)) {
  setAntialiasing(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  setImplicitSize(kCardWidth, kCardMinHeight);
  primary_->setX(kPad);
  settings_->setX(kPad + kButtonWidth + kButtonGap);
  // Their focus rings are drawn here.
  for (QQuickItem* button : {primary_, settings_})
    connect(button, &QQuickItem::activeFocusChanged, this, [this] { update(); });
}

void InstanceCardFace::set_face(const CardFaceView& face) {
  if (face == face_) return;
  face_ = face;
  progress_ = face.progress;
  // The names, labels and the items shown follow at once, as bindings
  // would; the layout and the drawing before the next frame.
  dirty_ = true;
  if (isComponentComplete()) {
    sync_children();
    polish();
  }
  emit changed();
}

QStringList InstanceCardFace::texts() const {
  QStringList out;
  out << face_.name;
  if (!face_.secondary_name.isEmpty()) out << face_.secondary_name;
  if (!face_.detail_line.isEmpty()) out << face_.detail_line;
  if (face_.account_row) out << face_.account_text << face_.provider_label;
  if (!face_.progress_shown) out << face_.pill_label;
  out << face_.primary_label << face_.settings_label;
  return out;
}

void InstanceCardFace::componentComplete() {
  QQuickPaintedItem::componentComplete();
  // The theme found here, not on the render thread when painting.
  theme_color(QStringLiteral("foreground"));
  sync_children();
  if (dirty_) lay_out();
  place_children();
}

void InstanceCardFace::updatePolish() {
  if (dirty_) lay_out();
  place_children();
}

// One component per engine for each kind of child, made when first needed.
QQuickItem* InstanceCardFace::make_child(const char* type, const QVariantMap& properties) {
  QQmlEngine* engine = qmlEngine(this);
  if (!engine) return nullptr;
  static QHash<QPair<QQmlEngine*, QByteArray>, QPointer<QQmlComponent>> components;
  QPointer<QQmlComponent>& component = components[{engine, QByteArray(type)}];
  if (!component) {
    // Owned by the engine, so gone with it.
    component = new QQmlComponent(engine, engine);
    component->setData(QByteArray("import Korvel.Shell\n") + type + " {}\n", QUrl());
  }
  QObject* object = component->createWithInitialProperties(properties, qmlContext(this));
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) {
    delete object;
    return nullptr;
  }
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  item->setParent(this);
  item->setParentItem(this);
  // Before the buttons, as it stands above them: Tab goes through them in
  // this order.
  item->stackBefore(primary_);
  return item;
}

void InstanceCardFace::sync_children() {
  setObjectName(QStringLiteral("instance-card-") + face_.key);
  primary_->setObjectName(face_.primary_id);
  primary_->set_text(face_.primary_label);
  primary_->setEnabled(!face_.primary_disabled);
  settings_->setObjectName(face_.settings_id);
  settings_->set_text(face_.settings_label);
  auto drop = [](QPointer<QQuickItem>& item) {
    if (!item) return;
    item->setVisible(false);
    item->deleteLater();
    item = nullptr;
  };
  if (face_.progress_shown && !bars_) {
    bars_ = make_child("TaskProgressList", {{"progress", QVariant::fromValue(progress_.data())},
                                            {"objectName", QStringLiteral("progress-") + face_.key},
                                            {"width", kContentWidth}});
    // The rows' height moves what is below them.
    if (bars_) {
      connect(bars_, &QQuickItem::heightChanged, this, [this] {
        if (bars_ && bars_->height() == laid_progress_height_) return;
        dirty_ = true;
        polish();
        emit changed();
      });
    }
  } else if (!face_.progress_shown) {
    drop(bars_);
  }
  if (bars_) {
    bars_->setObjectName(QStringLiteral("progress-") + face_.key);
    bars_->setProperty("progress", QVariant::fromValue(progress_.data()));
  }
  if (face_.lai_shown && !lai_box_) {
    lai_box_ = make_child(
        "PageCheckBox",
        {{"objectName", face_.lai_id}, {"checked", face_.lai_checked}, {"text", face_.lai_label}});
    if (lai_box_) connect(lai_box_, SIGNAL(clicked()), this, SLOT(lai_clicked()));
  } else if (!face_.lai_shown) {
    drop(lai_box_);
  }
  if (lai_box_) {
    lai_box_->setObjectName(face_.lai_id);
    lai_box_->setProperty("checked", face_.lai_checked);
    lai_box_->setProperty("text", face_.lai_label);
  }
}

void InstanceCardFace::place_children() {
  // Over the width the list would take from its parent.
  if (bars_) bars_->setWidth(kContentWidth);
  primary_->setY(buttons_top_);
  settings_->setY(buttons_top_);
  if (bars_) bars_->setPosition({kPad, status_top_});
  if (lai_box_) {
    // Centred in the row as an anchor would: an odd height sits a pixel up.
    const double h = lai_box_->height();
    const double half = static_cast<int>(std::floor(h)) % 2 ? (h + 1) / 2 : h / 2;
    lai_box_->setPosition({kPad, lai_top_ + kLaiHeight / 2 - half});
  }
}

void InstanceCardFace::lai_clicked() { emit activated(face_.lai_id); }

// The colours by role, from the theme the QML uses.
QColor InstanceCardFace::theme_color(const QString& role) {
  if (!theme_) {
    QQmlContext* context = qmlContext(this);
    if (!context) return {};
    // The singleton as the card's QML sees it, found once per engine.
    static QHash<QQmlEngine*, QPointer<QObject>> themes;
    QPointer<QObject>& theme = themes[context->engine()];
    if (!theme)
      theme =
          QQmlExpression(context, nullptr, QStringLiteral("Theme")).evaluate().value<QObject*>();
    theme_ = theme;
    if (!theme_) return {};
  }
  return theme_->property(role.toLatin1().constData()).value<QColor>();
}

void InstanceCardFace::lay_out() {
  dirty_ = false;
  CardFonts& fonts = card_fonts();
  const QFont& small_font = fonts.small.font;
  const QFontMetricsF& small_metrics = fonts.small.metrics;
  QColor pill = theme_color(face_.pill_color);
  pill.setAlphaF(static_cast<float>(pill.alphaF() * face_.pill_alpha));
  look_ = {theme_color(face_.border_color).rgba(),
           pill.rgba(),
           theme_color(QStringLiteral("button")).rgba(),
           theme_color(QStringLiteral("primary")).rgba(),
           theme_color(QStringLiteral("foreground")).rgba(),
           theme_color(QStringLiteral("mutedForeground")).rgba(),
           theme_ ? theme_->property("radius").toDouble() : 6,
           theme_ ? theme_->property("radiusLarge").toDouble() : 8};

  lines_.clear();
  auto add = [&](Shaped shaped, double x, double top, bool muted, bool on_primary = false) {
    if (!shaped.runs.isEmpty())
      lines_.push_back({std::move(shaped.runs), {x, top}, muted, on_primary});
  };

  double y = kPad;
  add(fonts.title.within(face_.name, kContentWidth), kPad, y, false);
  y += line_height(fonts.title.metrics);
  const double small_height = line_height(small_metrics);
  for (const QString* text : {&face_.secondary_name, &face_.detail_line}) {
    if (text->isEmpty()) continue;
    add(fonts.small.within(*text, kContentWidth), kPad, y, true);
    y += small_height;
  }

  // The account, then its provider in muted text, each cut to what the
  // other leaves.
  y += kGap;
  if (face_.account_row) {
    Shaped account = fonts.small.shape_of(face_.account_text);
    Shaped provider = fonts.small.shape_of(face_.provider_label);
    const double account_room = kContentWidth - provider.width - kProviderGap;
    const double account_width = std::max(0.0, std::min(account.width, account_room));
    if (account.width > account_room)
      account = fonts.small.within(face_.account_text, account_room);
    const double provider_room = kContentWidth - account_width - kProviderGap;
    if (provider.width > provider_room)
      provider = fonts.small.within(face_.provider_label, provider_room);
    if (account_room > 0) add(std::move(account), kPad, y, false);
    if (provider_room > 0) add(std::move(provider), kPad + account_width + kProviderGap, y, true);
    y += small_height + kGap;
  }
  status_top_ = y;

  // The pill's text: centred, wrapped, at most two lines, the last cut.
  pill_height_ = 0;
  if (!face_.progress_shown) {
    const double text_width = kContentWidth - kRem;
    std::vector<Shaped> pill_lines;
    if (const Shaped& whole = fonts.small.shape_of(face_.pill_label); whole.width <= text_width) {
      if (!face_.pill_label.isEmpty()) pill_lines.push_back(whole);
    } else {
      QTextLayout layout(face_.pill_label, small_font);
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout.setTextOption(option);
      layout.beginLayout();
      for (int i = 0; i < kPillLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(text_width);
        line.setPosition(QPointF(0, 0));
        const int end = line.textStart() + line.textLength();
        if (i == kPillLines - 1 && end < face_.pill_label.size()) {
          pill_lines.push_back(
              shape(small_metrics.elidedText(face_.pill_label.mid(line.textStart()), Qt::ElideRight,
                                             text_width),
                    small_font));
        } else {
          pill_lines.push_back({line.glyphRuns(), line.naturalTextWidth()});
        }
      }
      layout.endLayout();
    }
    const double text_height =
        static_cast<double>(std::max<size_t>(1, pill_lines.size())) * small_height;
    pill_height_ = std::max(2 * kRem, text_height + 0.5 * kRem);
    const double text_top = status_top_ + centred(pill_height_, std::ceil(text_height));
    const double text_left = kPad + centred(kContentWidth, text_width);
    for (size_t i = 0; i < pill_lines.size(); ++i) {
      const double width = pill_lines[i].width;
      // Each line is placed from its own origin.
      for (QGlyphRun& run : pill_lines[i].runs) {
        QList<QPointF> at = run.positions();
        const double left = at.isEmpty() ? 0 : at.front().x();
        for (QPointF& p : at) p.rx() -= left;
        run.setPositions(at);
      }
      add(std::move(pill_lines[i]), text_left + (text_width - width) / 2,
          text_top + static_cast<double>(i) * small_height, false);
    }
  }

  // The launch-after-install row is always there, so that cards keep an
  // even height.
  const double progress_height = bars_ ? bars_->height() : 0;
  laid_progress_height_ = progress_height;
  const double lai =
      (face_.progress_shown ? status_top_ + progress_height : status_top_ + pill_height_) + kGap;
  const double buttons = lai + kLaiHeight + kGap;
  const double label_top = buttons + centred(kButtonHeight, line_height(fonts.button.metrics));
  for (const auto& [label, x] :
       {std::pair{&face_.primary_label, kPad},
        std::pair{&face_.settings_label, kPad + kButtonWidth + kButtonGap}}) {
    Shaped shaped = fonts.button.within(*label, kButtonWidth - kRem);
    const double width = std::min(std::ceil(shaped.width), kButtonWidth - kRem);
    add(std::move(shaped), x + centred(kButtonWidth, width), label_top, false,
        label == &face_.primary_label);
  }

  lai_top_ = lai;
  buttons_top_ = buttons;
  setImplicitHeight(std::max(kCardMinHeight, buttons + kButtonHeight + kPad));
  update();
  emit textsChanged();
}

void InstanceCardFace::paint(QPainter* painter) {
  const double primary_opacity = face_.primary_disabled ? 0.45 : 1;
  Chrome chrome;
  chrome.size = size();
  chrome.pixel_ratio = painter->device()->devicePixelRatioF();
  chrome.border = look_.border;
  chrome.pill = face_.progress_shown ? 0 : look_.pill;
  chrome.button = look_.button;
  chrome.focus = look_.focus;
  chrome.radius = look_.radius;
  chrome.radius_large = look_.radius_large;
  chrome.pill_top = status_top_;
  chrome.pill_height = face_.progress_shown ? 0 : pill_height_;
  chrome.buttons_top = buttons_top_;
  chrome.primary_faded = face_.primary_disabled;
  chrome.primary_focus = primary_->hasActiveFocus();
  chrome.settings_focus = settings_->hasActiveFocus();
  // Cards that look alike share one picture of their frame, pill and
  // buttons: drawing rounded shapes costs more than copying them.
  static QMutex pictures_mutex;
  static QHash<Chrome, QImage> pictures;
  QMutexLocker lock(&pictures_mutex);
  auto at = pictures.constFind(chrome);
  if (at == pictures.constEnd()) {
    if (pictures.size() >= 32) pictures.clear();
    at = pictures.insert(chrome, draw_chrome(chrome));
  }
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->drawImage(QPointF(0, 0), *at);
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);

  const QColor foreground = QColor::fromRgba(look_.foreground);
  const QColor muted = QColor::fromRgba(look_.muted);
  for (const Line& line : lines_) {
    painter->setOpacity(line.on_primary ? primary_opacity : 1);
    painter->setPen(line.muted ? muted : foreground);
    for (const QGlyphRun& run : line.runs) painter->drawGlyphRun(line.at, run);
  }
  painter->setOpacity(1);
}

void InstanceCardFace::mousePressEvent(QMouseEvent* event) { event->accept(); }

// One handler takes the clicks of both buttons: the list holds many cards.
void InstanceCardFace::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  for (const QQuickItem* button : {primary_, settings_}) {
    if (button->isEnabled() && button->isVisible() && button->contains(mapToItem(button, at))) {
      emit activated(button->objectName());
      break;
    }
  }
  event->accept();
}

// The keys of a button, which come here from the focused button item.
void InstanceCardFace::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
    for (const QQuickItem* button : {primary_, settings_}) {
      if (button->hasActiveFocus()) {
        emit activated(button->objectName());
        event->accept();
        return;
      }
    }
  }
  event->ignore();
}

}  // namespace korvel
