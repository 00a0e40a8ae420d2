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

// What a card's face shows, as the page's card model hands it over: the
// texts as typed (never markup), colours by theme role name.
struct CardFaceView {
  Q_GADGET
  QML_VALUE_TYPE(cardFace)

 public:
  QString key;
  QString name;
  QString secondary_name;
  QString detail_line;
  // No account row at all while user names are hidden.
  bool account_row = true;
  QString account_text;
  QString provider_label;
  QString border_color = QStringLiteral("border");
  // The progress rows (of a TaskProgressModel) stand in place of the pill.
  bool progress_shown = false;
  QObject* progress = nullptr;
  QString pill_label;
  QString pill_color = QStringLiteral("muted");
  double pill_alpha = 1;
  // The launch-after-install check box.
  bool lai_shown = false;
  QString lai_id;
  QString lai_label;
  bool lai_checked = false;
  // The two buttons: ids (the items the face makes are named so) and labels.
  QString primary_id;
  QString primary_label;
  bool primary_disabled = false;
  QString settings_id;
  QString settings_label;

  bool operator==(const CardFaceView&) const = default;
};

class InstanceCardFace : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(CardFace)

  // Set whole: a new value lays the card out and draws it again, an equal
  // one does nothing.
  Q_PROPERTY(korvel::CardFaceView face READ face WRITE set_face NOTIFY changed)
  // Read from the face, for the journey and the tools that watch a card.
  Q_PROPERTY(QString pillLabel READ pill_label NOTIFY changed)
  Q_PROPERTY(QString accountText READ account_text NOTIFY changed)
  Q_PROPERTY(bool laiShown READ lai_shown NOTIFY changed)
  Q_PROPERTY(bool laiChecked READ lai_checked NOTIFY changed)
  // Whether the status pill is drawn (it is not while there are progress
  // rows), and the texts drawn, in reading order, as typed (never markup).
  Q_PROPERTY(bool pillShown READ pill_shown NOTIFY changed)
  Q_PROPERTY(QStringList texts READ texts NOTIFY textsChanged)

 public:
  explicit InstanceCardFace(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) override;

  const CardFaceView& face() const { return face_; }
  void set_face(const CardFaceView& face);
  bool pill_shown() const { return !face_.progress_shown; }
  const QString& pill_label() const { return face_.pill_label; }
  const QString& account_text() const { return face_.account_text; }
  bool lai_shown() const { return face_.lai_shown; }
  bool lai_checked() const { return face_.lai_checked; }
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

  // Laid out when made, then before the frame after a change.
  void lay_out();
  // Names and labels the buttons. Makes or drops the progress rows and the check box (QML items,
  // made only while shown) and places them.
  void sync_children();
  void place_children();
  QQuickItem* make_child(const char* type, const QVariantMap& properties);
  QColor theme_color(const QString& role);

  CardFaceView face_;
  // Freed by the page when its card goes, maybe before this item.
  QPointer<QObject> progress_;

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

}  // namespace korvel
