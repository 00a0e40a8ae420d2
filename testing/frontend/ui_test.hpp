#pragma once
// What the UI test programs share: the start and end of each
// test case, and the backend's end of an event channel drained into a
// page's entities as the window drains its own. A program lists this
// header among its sources, so that its test case base is moc'ed.

#include <QObject>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <utility>

#include "frontend/controller/processor.hpp"
#include "utils/ui_language.hpp"

namespace korvel::testing {

// Each test starts in the language given, fails on any warning (a QML
// binding that breaks, a property QML cannot find), and leaves English
// behind.
class UiTestCase : public QObject {
  Q_OBJECT

 public:
  explicit UiTestCase(UiLanguage language = UiLanguage::English) : language_(language) {}

 private slots:
  void init() {
    set_ui_language(language_);
    QTest::failOnWarning(QRegularExpression(".*"));
  }
  void cleanup() { set_ui_language(UiLanguage::English); }

 private:
  UiLanguage language_;
};

// Events sent here reach the handles through a running pump.
class EventFeed {
 public:
  explicit EventFeed(const FrontendHandles& handles);
  ~EventFeed();

  bool send(BackendEvent event);

 private:
  EventSender sender_;
  std::unique_ptr<EventPump> pump_;
};

}  // namespace korvel::testing
