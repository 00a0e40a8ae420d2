#pragma once
// Test support for the Qt side, header only (only targets that link Qt
// include it): an application object for tests without a main of their own,
// bounded waits that keep the event loop turning until a condition holds (a
// frame, a layout at rest, the queue run), items found by walking the visual
// tree, and typing any text (keyClicks knows only ASCII).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace korvel::testing {

// One application object for the whole test program, made on first use.
inline QCoreApplication& qt_core_app() {
  static int argc = 1;
  static char name[] = "korvel-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
  return *app;
}

// Turns the event loop until `condition` holds, at most `limit_ms`.
inline bool process_until(const std::function<bool()>& condition, int limit_ms = 20000) {
  QDeadlineTimer deadline(limit_ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

// Waits, turning the event loop, until the item named so is shown; null
// when it is not by the limit.
inline QQuickItem* wait_shown(QQuickWindow* window, const QString& name, int limit_ms = 20000);

// Turns the event loop for `ms`: for pictures and benchmarks, which idle as
// a window does between events. A test waits on a condition instead.
inline void process_for(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Turns the event loop until what is queued by now has run, and what that
// queues in turn, `rounds` deep: each round posts a marker behind the queue
// and waits for it to come back. For checking that something did not
// happen.
inline bool run_queued(int rounds = 3, int limit_ms = 20000) {
  for (int i = 0; i < rounds; ++i) {
    auto back = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [back] { *back = true; }, Qt::QueuedConnection);
    if (!process_until([&back] { return *back; }, limit_ms)) return false;
  }
  return true;
}

// Every item below `root` (itself included), depth first. Unlike findChild
// this finds what Repeaters and Loaders made.
inline void collect_items(QQuickItem* root, std::vector<QQuickItem*>& out) {
  if (!root) return;
  out.push_back(root);
  for (QQuickItem* child : root->childItems()) collect_items(child, out);
}

inline std::vector<QQuickItem*> all_items(QQuickWindow* window) {
  std::vector<QQuickItem*> out;
  collect_items(window->contentItem(), out);
  return out;
}

// The item named `name` that is shown (it and every ancestor visible).
inline QQuickItem* find_visible(QQuickWindow* window, const QString& name) {
  for (QQuickItem* item : all_items(window)) {
    if (item->objectName() == name && item->isVisible()) return item;
  }
  return nullptr;
}

// The names of the shown items whose name starts with `prefix`, in tree
// order.
inline QStringList visible_names(QQuickWindow* window, const QString& prefix) {
  QStringList names;
  for (QQuickItem* item : all_items(window)) {
    if (item->isVisible() && item->objectName().startsWith(prefix)) names << item->objectName();
  }
  return names;
}

// The texts of the shown text items, in tree order, with those an item
// draws itself (a card's face, as its `texts`: always plain text).
inline QStringList all_texts(QQuickWindow* window) {
  QStringList texts;
  for (QQuickItem* item : all_items(window)) {
    if (!item->isVisible()) continue;
    if (item->inherits("QQuickText")) {
      texts << item->property("text").toString();
    } else if (QVariant drawn = item->property("texts"); drawn.typeId() == QMetaType::QStringList) {
      texts << drawn.toStringList();
    }
  }
  return texts;
}

// The texts of shown text items that hold markup and would read it as
// such: names and messages from outside must show as typed, and a rich text
// may even fetch images.
inline QStringList texts_read_as_markup(QQuickWindow* window) {
  QStringList found;
  for (QQuickItem* item : all_items(window)) {
    if (!item->isVisible() || !item->inherits("QQuickText")) continue;
    QString text = item->property("text").toString();
    // 0 is Text.PlainText.
    if (text.contains('<') && item->property("textFormat").toInt() != 0) found << text;
  }
  return found;
}

inline QQuickItem* wait_shown(QQuickWindow* window, const QString& name, int limit_ms) {
  QQuickItem* item = nullptr;
  process_until([&] { return (item = find_visible(window, name)) != nullptr; }, limit_ms);
  return item;
}

// The text of the shown item named so; "<not shown>" when it is not.
inline QString text_of(QQuickWindow* window, const QString& name) {
  QQuickItem* item = find_visible(window, name);
  return item ? item->property("text").toString() : QString("<not shown>");
}

// Two frames drawn from now: items made or moved since have been laid out,
// so a click lands where they are shown and a grab shows them.
inline void settle_frames(QQuickWindow* window, int limit_ms = 5000) {
  int frames = 0;
  auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, [&frames, window] {
    ++frames;
    window->update();
  });
  window->update();
  process_until([&] { return frames >= 2; }, limit_ms);
  QObject::disconnect(counting);
}

// Frames until no shown item has moved or changed its size over the last
// ones: layouts that take a few passes have come to rest, so a click lands
// where the item stays and a measure is final. (An item that moves all the
// time, such as a turning spinner, never lets it settle.)
inline bool settle_layout(QQuickWindow* window, int limit_ms = 20000) {
  auto geometry = [window] {
    std::vector<std::pair<QQuickItem*, QRectF>> placed;
    for (QQuickItem* item : all_items(window)) {
      if (item->isVisible()) placed.emplace_back(item, item->mapRectToScene(item->boundingRect()));
    }
    return placed;
  };
  QDeadlineTimer deadline(limit_ms);
  auto before = geometry();
  for (;;) {
    settle_frames(window, limit_ms);
    auto after = geometry();
    if (after == before) return true;
    if (deadline.hasExpired()) return false;
    before = std::move(after);
  }
}

// Clicks the middle of the item.
inline void click_item(QQuickItem* item) {
  QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Types the text into whatever has the focus, one character at a time,
// Cyrillic and other non-ASCII text included.
inline void type_text(QWindow* window, const QString& text) {
  for (qsizetype i = 0; i < text.size();) {
    qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QString ch = text.mid(i, n);
    i += n;
    QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, ch, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, ch, Qt::NoModifier);
  }
}

}  // namespace korvel::testing
