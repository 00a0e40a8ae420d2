#pragma once
// The root of the main window as QML reads it: the page shown and the
// toasts.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/controller/panel_actions.hpp"
#include "frontend/view/root.hpp"

class QQmlEngine;
class QJSEngine;

namespace korvel {

class Shell;

// The root view as QML reads it; it draws again on every change of the
// update state, of the notifications and of the language.
class RootController : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Root)
  QML_SINGLETON
  Q_PROPERTY(QString page READ page NOTIFY pageChanged)
  Q_PROPERTY(korvel::KeyedListModel* toasts READ toasts CONSTANT)

 public:
  static std::unique_ptr<RootController> make(std::shared_ptr<UpdateEntries> update,
                                              std::shared_ptr<NotificationEntries> notifications,
                                              const Shell& shell);
  // The instance made for the engine (see `Shell::expose`).
  static RootController* create(QQmlEngine* qml, QJSEngine* js);

  QString page() const { return page_; }
  KeyedListModel* toasts() { return &toasts_; }
  const RootView& view() const { return view_; }

  // Runs the action of the shown button with the id; nothing for an unknown
  // or disabled one. Returns whether an action ran.
  Q_INVOKABLE bool click(const QString& id);

 signals:
  void pageChanged();

 private:
  RootController(std::shared_ptr<UpdateEntries> update,
                 std::shared_ptr<NotificationEntries> notifications);
  void render();

  std::shared_ptr<UpdateEntries> update_;
  std::shared_ptr<NotificationEntries> notifications_;
  RootView view_;
  QString page_;
  KeyedListModel toasts_;
  ClickActions actions_;
};

}  // namespace korvel
