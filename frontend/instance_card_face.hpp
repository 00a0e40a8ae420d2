#pragma once
// What a card shows, drawn by one item: the frame, the names, the account
// row, the status pill and the two buttons' faces. A list holds many cards,
// and a dozen text items per card made the page's first frame three times
// a bare list's. The buttons stay items (ids, focus by Tab), their clicks
// and keys handled here; the progress rows and the check box are QML items
// this one makes only while they are shown, and places.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace korvel {

// A button of the card: drawn by the card, which takes its clicks and keys;
// the item takes the focus by Tab.
class InstanceCardButton : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY textChanged)

 public:
  explicit InstanceCardButton(QQuickItem* parent);
  const QString& text() const { return text_; }
  void set_text(const QString& text);

 signals:
  void textChanged();

 private:
  QString text_;
};

class InstanceCardFace : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(CardFace)

  // The card's view, as the page's card model has it (colours by theme
  // role name).
  Q_PROPERTY(QString key MEMBER key_ WRITE set_key NOTIFY changed)
  Q_PROPERTY(QString name MEMBER name_ WRITE set_name NOTIFY changed)
  Q_PROPERTY(QString secondaryName MEMBER secondary_name_ WRITE set_secondary_name NOTIFY changed)
  Q_PROPERTY(QString detailLine MEMBER detail_line_ WRITE set_detail_line NOTIFY changed)
  Q_PROPERTY(bool accountRow MEMBER account_row_ WRITE set_account_row NOTIFY changed)
  Q_PROPERTY(QString accountText MEMBER account_text_ WRITE set_account_text NOTIFY changed)
  Q_PROPERTY(QString providerLabel MEMBER provider_label_ WRITE set_provider_label NOTIFY changed)
  Q_PROPERTY(QString borderColor MEMBER border_color_ WRITE set_border_color NOTIFY changed)
  Q_PROPERTY(bool progressShown MEMBER progress_shown_ WRITE set_progress_shown NOTIFY changed)
  // A TaskProgressModel.
  Q_PROPERTY(QObject* progress MEMBER progress_ WRITE set_progress NOTIFY changed)
  Q_PROPERTY(QString pillLabel MEMBER pill_label_ WRITE set_pill_label NOTIFY changed)
  Q_PROPERTY(QString pillColor MEMBER pill_color_ WRITE set_pill_color NOTIFY changed)
  Q_PROPERTY(double pillAlpha MEMBER pill_alpha_ WRITE set_pill_alpha NOTIFY changed)
  Q_PROPERTY(bool laiShown MEMBER lai_shown_ WRITE set_lai_shown NOTIFY changed)
  Q_PROPERTY(QString laiId MEMBER lai_id_ WRITE set_lai_id NOTIFY changed)
  Q_PROPERTY(QString laiLabel MEMBER lai_label_ WRITE set_lai_label NOTIFY changed)
  Q_PROPERTY(bool laiChecked MEMBER lai_checked_ WRITE set_lai_checked NOTIFY changed)
  Q_PROPERTY(QString primaryLabel MEMBER primary_label_ WRITE set_primary_label NOTIFY changed)
  Q_PROPERTY(
      bool primaryDisabled MEMBER primary_disabled_ WRITE set_primary_disabled NOTIFY changed)
  Q_PROPERTY(QString settingsLabel MEMBER settings_label_ WRITE set_settings_label NOTIFY changed)
  // The ids of the two buttons (the items this one makes, named so).
  Q_PROPERTY(QString primaryId MEMBER primary_id_ WRITE set_primary_id NOTIFY changed)
  Q_PROPERTY(QString settingsId MEMBER settings_id_ WRITE set_settings_id NOTIFY changed)
  // Whether the status pill is drawn (it is not while there are progress
  // rows), and the texts drawn, in reading order, as typed (never markup).
  Q_PROPERTY(bool pillShown READ pill_shown NOTIFY changed)
  Q_PROPERTY(QStringList texts READ texts NOTIFY textsChanged)

 public:
  explicit InstanceCardFace(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) override;

  bool pill_shown() const { return !progress_shown_; }
  QStringList texts() const;

 signals:
  void changed();
  void textsChanged();
  // A click on an enabled button, or Space or Return while it has the
  // focus, or a click on the check box: the control's id.
  void activated(const QString& id);

 private slots:
  void lai_clicked();

 protected:
  void componentComplete() override;
  void updatePolish() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // One line of text, shaped once, and where its top left is drawn.
  struct Line {
    QList<QGlyphRun> runs;
    QPointF at;
    bool muted = false;
    bool on_primary = false;
  };

  template <typename T>
  void set(T& field, const T& value);
  // After a property changed: the names, labels and the items shown follow
  // at once, as bindings would; the layout and the drawing before the next
  // frame.
  void follow_change() {
    dirty_ = true;
    if (isComponentComplete()) {
      sync_children();
      polish();
    }
    emit changed();
  }
  void set_key(const QString& v) { set(key_, v); }
  void set_progress(QObject* v) {
    if (progress_ == v) return;
    progress_ = v;
    follow_change();
  }
  void set_lai_shown(bool v) { set(lai_shown_, v); }
  void set_lai_id(const QString& v) { set(lai_id_, v); }
  void set_lai_label(const QString& v) { set(lai_label_, v); }
  void set_lai_checked(bool v) { set(lai_checked_, v); }
  void set_name(const QString& v) { set(name_, v); }
  void set_secondary_name(const QString& v) { set(secondary_name_, v); }
  void set_detail_line(const QString& v) { set(detail_line_, v); }
  void set_account_row(bool v) { set(account_row_, v); }
  void set_account_text(const QString& v) { set(account_text_, v); }
  void set_provider_label(const QString& v) { set(provider_label_, v); }
  void set_border_color(const QString& v) { set(border_color_, v); }
  void set_progress_shown(bool v) { set(progress_shown_, v); }
  void set_pill_label(const QString& v) { set(pill_label_, v); }
  void set_pill_color(const QString& v) { set(pill_color_, v); }
  void set_pill_alpha(double v) { set(pill_alpha_, v); }
  void set_primary_label(const QString& v) { set(primary_label_, v); }
  void set_primary_disabled(bool v) { set(primary_disabled_, v); }
  void set_settings_label(const QString& v) { set(settings_label_, v); }
  void set_primary_id(const QString& v) { set(primary_id_, v); }
  void set_settings_id(const QString& v) { set(settings_id_, v); }

  // Laid out when made, then before the frame after a change.
  void lay_out();
  // Names and labels the buttons. Makes or drops the progress rows and the check box (QML items,
  // made only while shown) and places them.
  void sync_children();
  void place_children();
  QQuickItem* make_child(const char* type, const QVariantMap& properties);
  QColor theme_color(const QString& role);

  QString key_, lai_id_, lai_label_, primary_id_, settings_id_;
  // Freed by the page when its card goes, maybe before this item.
  QPointer<QObject> progress_;
  bool lai_shown_ = false, lai_checked_ = false;
  QString name_, secondary_name_, detail_line_, account_text_, provider_label_;
  QString border_color_ = QStringLiteral("border");
  QString pill_label_, pill_color_ = QStringLiteral("muted");
  QString primary_label_, settings_label_;
  bool account_row_ = true, progress_shown_ = false, primary_disabled_ = false;
  double pill_alpha_ = 1;

  InstanceCardButton* primary_;
  InstanceCardButton* settings_;
  QPointer<QQuickItem> bars_, lai_box_;
  QPointer<QObject> theme_;
  // The theme's colours and radii, read when laid out: the drawing may run
  // on the render thread, which must not read QML objects.
  struct Look {
    QRgb border = 0, pill = 0, button = 0, focus = 0, foreground = 0, muted = 0;
    double radius = 0, radius_large = 0;
  };
  Look look_;
  bool dirty_ = true;
  std::vector<Line> lines_;
  double laid_progress_height_ = -1;
  double status_top_ = 0, pill_height_ = 0, lai_top_ = 0, buttons_top_ = 0;
};

template <typename T>
void InstanceCardFace::set(T& field, const T& value) {
  if (field == value) return;
  field = value;
  follow_change();
}

}  // namespace korvel
