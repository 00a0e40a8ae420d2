#pragma once
// The root of the main window: the update page while a self-update state is
// set, else the main view, and above either the toasts, oldest at the top.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/entity/notification_entries.hpp"
#include "frontend/entity/update_entries.hpp"
#include "frontend/keyed_list_model.hpp"
#include "frontend/panel_actions.hpp"
#include "frontend/view.hpp"

class QQmlEngine;
class QJSEngine;

namespace korvel {

class Shell;

enum class RootPage { Main, Update };

inline constexpr const char* kMainViewId = "main-view";
inline constexpr const char* kUpdatePageId = "update-page";

// The element id of the page.
const char* root_page_id(RootPage page);

struct ToastView {
  uint64_t id = 0;
  NotificationSeverity severity = NotificationSeverity::Info;
  std::string title;
  std::string message;
  ThemeColor border = ThemeColor::Blue;
  ButtonView dismiss;
};

struct RootView {
  RootPage page = RootPage::Update;
  std::vector<ToastView> toasts;
};

// The toast's title and colour follow its severity; the button removes it.
ToastView render_notification_toast(Notification notification,
                                    std::shared_ptr<NotificationEntries> notifications);

RootView render_root(const UpdateEntries& update,
                     const std::shared_ptr<NotificationEntries>& notifications);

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
