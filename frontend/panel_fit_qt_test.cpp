// The page's side panels and overlays in the real window at its least size
// and with the longest texts a service may send: each keeps its title and
// its Close or Cancel in sight, scrolls the rest, and draws nothing outside
// the page (the action bar stays uncovered).

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <string>

#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/main_window.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using namespace backend_event;
using testing::MainWindow;

QRectF scene_rect(QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What of the item is drawn: its rectangle cut by every clipping ancestor.
QRectF drawn_rect(QQuickItem* item) {
  QRectF drawn = scene_rect(item);
  for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
    if (up->clip()) drawn &= scene_rect(up);
  }
  return drawn;
}

// Within, to a quarter pixel of layout rounding.
bool inside(const QRectF& inner, const QRectF& outer) {
  return outer.adjusted(-0.25, -0.25, 0.25, 0.25).contains(inner);
}

// Shown whole, within the room.
bool in_sight(MainWindow& w, const QString& name, const QRectF& room) {
  QQuickItem* item = w.item(name);
  if (!item) {
    qWarning("%s is not shown", qPrintable(name));
    return false;
  }
  QRectF whole = scene_rect(item);
  QRectF drawn = drawn_rect(item);
  if (whole.isEmpty() || drawn != whole || !inside(whole, room)) {
    qWarning("%s at (%g, %g) %gx%g, drawn %gx%g, room (%g, %g) %gx%g", qPrintable(name), whole.x(),
             whole.y(), whole.width(), whole.height(), drawn.width(), drawn.height(), room.x(),
             room.y(), room.width(), room.height());
    return false;
  }
  return true;
}

// What of the item is drawn lies within the rectangle (it may be scrolled
// out of sight altogether).
bool drawn_within(QQuickItem* item, const QRectF& outer) {
  QRectF drawn = drawn_rect(item);
  return drawn.isEmpty() || inside(drawn, outer);
}

// Scrolls the container named so to its end.
bool scroll_to_end(MainWindow& w, const QString& name) {
  QQuickItem* view = w.item(name);
  if (!view) return false;
  // A ScrollView scrolls its Flickable; a Flickable itself.
  QQuickItem* flick = view->property("contentY").isValid()
                          ? view
                          : view->property("contentItem").value<QQuickItem*>();
  if (!flick) return false;
  qreal end = flick->property("contentHeight").toReal() - flick->height();
  flick->setProperty("contentY", std::max<qreal>(0, end));
  w.settle();
  return true;
}

bool taller_than_its_room(MainWindow& w, const QString& name) {
  QQuickItem* view = w.item(name);
  QQuickItem* flick = view && view->property("contentY").isValid() ? view
                      : view ? view->property("contentItem").value<QQuickItem*>()
                             : nullptr;
  return flick && flick->property("contentHeight").toReal() > flick->height() + 1;
}

QRectF page_room(MainWindow& w) { return scene_rect(w.item("instances-page")); }

std::string repeated(std::string_view unit, size_t length) {
  std::string out;
  while (out.size() < length) out += unit;
  out.resize(length);
  return out;
}

}  // namespace

class PanelFitTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  // The page's room is the window less the action bar, all of which stays
  // in sight.
  void theLeastWindowLeavesTheActionBarInSight() {
    MainWindow w;
    QVERIFY(w.shown_page);
    QCOMPARE(w.window()->size(), QSize(720, 420));
    QRectF window(0, 0, 720, 420);
    QVERIFY(in_sight(w, "action-bar", window));
    QVERIFY(inside(page_room(w), window));
    QVERIFY(page_room(w).bottom() <= scene_rect(w.item("action-bar")).top() + 0.25);
  }

  void signInWithALongCodeOrLink_data() {
    QTest::addColumn<bool>("with_code");
    QTest::addColumn<int>("length");
    // A code a service may send, behind a short link.
    QTest::newRow("100,000-character code") << true << 100'000;
    // A link of 2,331 bytes: a QR code of version 40 or so, 362 px square.
    QTest::newRow("2,331-byte link") << false << 2'331;
  }
  void signInWithALongCodeOrLink() {
    QFETCH(bool, with_code);
    QFETCH(int, length);
    MainWindow w;
    QVERIFY(w.shown_page);
    // Over a side panel, as a sign-in from the accounts panel is.
    QVERIFY(w.click("open-accounts"));
    QVERIFY(w.wait_for("accounts-panel"));
    if (with_code) {
      w.send(AuthPromptReceived{
          AuthTargetAddAccount{},
          AuthPromptLinkCode{"https://login.example/device", repeated("K7QX2MPL", length)}});
    } else {
      std::string link = "https://login.example/device?otc=";
      link += repeated("a1b2c3d4", static_cast<size_t>(length) - link.size());
      w.send(AuthPromptReceived{AuthTargetAddAccount{}, AuthPromptLink{link}});
      QVERIFY(w.wait_for("auth-qr-image"));
    }
    QVERIFY(w.wait_for("sign-in-panel"));
    w.settle();
    QRectF room = page_room(w);
    QVERIFY(in_sight(w, "auth-heading", room));
    QVERIFY(in_sight(w, "auth-cancel", room));
    QVERIFY(inside(drawn_rect(w.item("sign-in-card")), room));
    // The long part is drawn inside the card's scroll only.
    QString longest = with_code ? "auth-device-code" : "auth-qr-image";
    QVERIFY(!drawn_rect(w.item("auth-instruction")).isEmpty());
    QVERIFY(drawn_within(w.item(longest), scene_rect(w.item("sign-in-panel-scroll"))));
    QVERIFY(taller_than_its_room(w, "sign-in-panel-scroll"));
    QVERIFY(scroll_to_end(w, "sign-in-panel-scroll"));
    QVERIFY(in_sight(w, "auth-open-link", room));
    QVERIFY(in_sight(w, "auth-heading", room));
    QVERIFY(in_sight(w, "auth-cancel", room));
    // And it still cancels.
    QVERIFY(w.click("auth-cancel"));
    auto sent = w.launcher.next_command(5000);
    QVERIFY(sent && std::holds_alternative<backend_command::CancelAuth>(*sent));
  }

  // The create dialog with every section shown, alone over the list and in
  // the narrower list beside a side panel.
  void createDialogFitsBesideASidePanel_data() {
    QTest::addColumn<bool>("beside_panel");
    QTest::newRow("alone") << false;
    QTest::newRow("beside the accounts panel") << true;
  }
  void createDialogFitsBesideASidePanel() {
    QFETCH(bool, beside_panel);
    // Filled in where every control shows, then made small.
    MainWindow w(QSize(1280, 820));
    QVERIFY(w.shown_page);
    QVERIFY(w.click("add-local-instance"));
    QVERIFY(w.wait_for("create-local-card"));
    w.send(GameVersions{"1.21.1",
                        share_list<GameVersionEntry>({{"1.21.1", "release"}, {"1.21", "release"}}),
                        nullptr});
    QVERIFY(w.wait_for("create-local-game-version"));
    QVERIFY(w.click("create-local-loader-fabric"));
    w.send(
        LoaderVersions{"1.21.1", LoaderKind::Fabric, share_list<std::string>({"0.16.5"}), nullptr});
    QVERIFY(w.wait_for("create-local-loader-version"));
    if (beside_panel) {
      QVERIFY(w.click("open-accounts"));
      QVERIFY(w.wait_for("accounts-panel"));
    }
    w.window()->resize(w.window()->minimumSize());
    w.settle();
    // The dialog covers the list, the side panel beside it stays clear.
    QRectF room = scene_rect(w.item("create-local-dialog"));
    QVERIFY(inside(room, page_room(w)));
    if (beside_panel) {
      QVERIFY(!room.intersects(scene_rect(w.item("accounts-panel")).adjusted(1, 0, 0, 0)));
    }
    QVERIFY(inside(drawn_rect(w.item("create-local-card")), room));
    QVERIFY(in_sight(w, "create-local-title", room));
    QVERIFY(in_sight(w, "cancel-create-local", room));
    QVERIFY(in_sight(w, "submit-create-local", room));
    QVERIFY(taller_than_its_room(w, "create-local-scroll"));
    QVERIFY(scroll_to_end(w, "create-local-scroll"));
    QVERIFY(in_sight(w, "create-local-loader-version", room));
    QVERIFY(in_sight(w, "create-local-title", room));
    QVERIFY(in_sight(w, "cancel-create-local", room));
  }

  void advancedAccountsKeepsItsClose() {
    MainWindow w;
    QVERIFY(w.shown_page);
    QVERIFY(w.click("open-accounts"));
    QVERIFY(w.click("settings-add-account-advanced"));
    QVERIFY(w.wait_for("advanced-accounts-panel"));
    w.settle();
    QRectF room = page_room(w);
    QVERIFY(inside(drawn_rect(w.item("advanced-accounts-card")), room));
    QVERIFY(in_sight(w, "close-advanced-accounts", room));
    QVERIFY(taller_than_its_room(w, "advanced-accounts-scroll"));
    QVERIFY(scroll_to_end(w, "advanced-accounts-scroll"));
    QVERIFY(in_sight(w, "settings-add-elyby", room));
    QVERIFY(in_sight(w, "close-advanced-accounts", room));
  }

  // The side panels scroll as a whole: Close at the top, the last control
  // at the end.
  void sidePanelsScrollToTheirEnds_data() {
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("last");
    QTest::newRow("accounts") << "open-accounts"
                              << "accounts-panel"
                              << "close-accounts"
                              << "settings-add-account-advanced";
    QTest::newRow("backends") << "open-backends"
                              << "backends-panel"
                              << "close-backend-settings"
                              << "backend-panel-remove-https://three.example/m.json";
    QTest::newRow("settings") << "open-settings"
                              << "settings-panel"
                              << "close-global-settings"
                              << "settings-footer";
    QTest::newRow("details") << "settings-pack"
                             << "instance-details"
                             << "close-instance-details"
                             << "open-logs-pack";
  }
  void sidePanelsScrollToTheirEnds() {
    QFETCH(QString, open);
    QFETCH(QString, panel);
    QFETCH(QString, close);
    QFETCH(QString, last);
    MainWindow w;
    QVERIFY(w.shown_page);
    std::vector<BackendRow> rows;
    for (const char* url : {"https://packs.example/data/instance_manifest.json",
                            "https://two.example/m.json", "https://three.example/m.json"}) {
      rows.push_back(testing::backend_row(url));
    }
    w.send(Backends{share_list(std::move(rows))});
    w.send(InstanceCards{share_list<InstanceCard>({testing::installed_pack_card()})});
    QVERIFY(w.wait_for("settings-pack"));
    QVERIFY(w.click(open));
    QVERIFY(w.wait_for(panel));
    w.settle();
    QRectF room = scene_rect(w.item(panel));
    QVERIFY(inside(room, page_room(w)));
    QVERIFY(in_sight(w, close, room));
    QVERIFY(scroll_to_end(w, panel + "-scroll"));
    QVERIFY(in_sight(w, last, room));
  }
};

}  // namespace korvel

QTEST_MAIN(korvel::PanelFitTest)
#include "panel_fit_qt_test.moc"
