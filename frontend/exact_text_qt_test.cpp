// Texts a player types or copies by hand (sign-in links and codes, URLs,
// paths, JVM options, folder names) drawn in the real window with each
// character's own glyph: the UI font's contextual alternates would show
// "8x2" as "8×2" and "->" as an arrow.

#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

#include "frontend/platform/fonts.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/main_window.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using namespace backend_event;
using testing::MainWindow;

// Large enough for every control to show without scrolling.
constexpr QSize kRoomy(1280, 820);

// The glyphs of `text` laid out on one line in `font`, as the text engine
// draws it.
QList<quint32> drawn_glyphs(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QList<quint32> glyphs;
  for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes();
  return glyphs;
}

// Opens the view that holds the texts checked in the row named so.
bool open_view(MainWindow& w, const QString& view) {
  if (view == "sign-in") {
    w.send(AuthPromptReceived{AuthTargetAddAccount{},
                              AuthPromptLinkCode{"https://login.example/8x2", "8x2-QX7"}});
    return w.wait_for("sign-in-panel");
  }
  if (view == "backends") return w.click("open-backends") && w.wait_for("backends-panel");
  if (view == "advanced") {
    return w.click("open-accounts") && w.click("settings-add-account-advanced") &&
           w.wait_for("advanced-accounts-panel");
  }
  if (view == "details") {
    // Installed: the Java path shows only then.
    InstanceCard card = testing::make_card("pack");
    card.installed = true;
    w.send(InstanceCards{share_list<InstanceCard>({std::move(card)})});
    return w.wait_for("settings-pack") && w.click("settings-pack") &&
           w.wait_for("instance-details");
  }
  if (view == "create") {
    return w.click("add-local-instance") && w.wait_for("create-local-dialog") &&
           w.type_into("create-local-name", "8x2") && w.wait_for("create-local-folder-name");
  }
  return false;
}

}  // namespace

class ExactTextTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  void drawnCharacterByCharacter_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("item");
    QTest::newRow("sign-in link") << "sign-in"
                                  << "auth-instruction";
    QTest::newRow("sign-in code") << "sign-in"
                                  << "auth-device-code";
    QTest::newRow("manifest URL") << "backends"
                                  << "manifest-url-input";
    QTest::newRow("Telegram URL") << "advanced"
                                  << "telegram-base-url-input";
    QTest::newRow("Ely.by client id") << "advanced"
                                      << "elyby-client-id-input";
    QTest::newRow("Java path") << "details"
                               << "java-path-input";
    QTest::newRow("JVM options") << "details"
                                 << "jvm-options-input";
    QTest::newRow("memory") << "details"
                            << "memory-input";
    QTest::newRow("folder name") << "create"
                                 << "create-local-folder-name";
  }
  void drawnCharacterByCharacter() {
    QFETCH(QString, view);
    QFETCH(QString, item);
    MainWindow w(kRoomy);
    QVERIFY(w.shown_page);
    QVERIFY(open_view(w, view));
    w.settle();
    QQuickItem* shown = w.item(item);
    QVERIFY(shown);
    const QFont font = shown->property("font").value<QFont>();
    // The check means something only in the font that has the alternates.
    QCOMPARE(QFontInfo(font).family(), QString(kUiFontFamily));
    const QRawFont raw = QRawFont::fromFont(font);
    // Cyrillic keeps its own glyphs too.
    for (const QString& text : {QString("8x2"), QString("a->b"), QString("-XX:+UseG1GC"),
                                QString("C:\\Игры\\java-8x2")}) {
      const QList<quint32> each = raw.glyphIndexesForString(text);
      QVERIFY2(!each.contains(0), qPrintable(text));
      QCOMPARE(drawn_glyphs(font, text), each);
    }
  }
};

}  // namespace korvel

QTEST_MAIN(korvel::ExactTextTest)
#include "exact_text_qt_test.moc"
