/*
 * Builds the root view, which is the page to show plus one toast per notification, and publishes
 * it to QML. The controller rebuilds the whole view whenever the update state, the notifications
 * or the language change, then refreshes the toast rows and the click actions from it. A click
 * comes back as an id, which is looked up among the actions offered by the latest render.
 */
#include "frontend/root.hpp"

#include <fmt/format.h>
#include <QQmlEngine>

#include "frontend/shell.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

struct SeverityLook {
  std::string_view ru;
  std::string_view en;
  ThemeColor border;
};

SeverityLook severity_look(NotificationSeverity severity) {
  switch (severity) {
    case NotificationSeverity::Info: return {"Информация", "Info", ThemeColor::Blue};
    case NotificationSeverity::Success: return {"Успех", "Success", ThemeColor::Green};
    case NotificationSeverity::Warning: return {"Предупреждение", "Warning", ThemeColor::Yellow};
    case NotificationSeverity::Error: break;
  }
  // Error leaves the switch and lands here, as would a value outside the enumerators, so there is
  // always a look to return.
  return {"Ошибка", "Error", ThemeColor::Red};
}

}  // namespace

const char* root_page_id(RootPage page) {
  return page == RootPage::Update ? kUpdatePageId : kMainViewId;
}

ToastView render_notification_toast(Notification notification,
                                    std::shared_ptr<NotificationEntries> notifications) {
  SeverityLook look = severity_look(notification.severity);
  ToastView toast;
  toast.id = notification.id;
  toast.severity = notification.severity;
  // The language is chosen here, while rendering, so a toast already built keeps its old text
  // until the next render.
  toast.title = std::string(tr(look.ru, look.en));
  toast.message = std::move(notification.message);
  toast.border = look.border;
  toast.dismiss.id = fmt::format("dismiss-notification-{}", notification.id);
  toast.dismiss.label = std::string(tr("Закрыть", "Dismiss"));
  // Captures the id by value and shares ownership of the entries, so the handler stays valid after
  // the notification and the view it came from are gone.
  toast.dismiss.on_click = [notifications = std::move(notifications), id = notification.id] {
    notifications->dismiss(id);
  };
  return toast;
}

RootView render_root(const UpdateEntries& update,
                     const std::shared_ptr<NotificationEntries>& notifications) {
  RootView view;
  // Any status at all selects the update page; the main page shows only while there is none.
  view.page = update.status() ? RootPage::Update : RootPage::Main;
  // A copy, so that nothing refers into the entity while the toasts are built.
  std::vector<Notification> shown = notifications->notifications();
  for (auto& n : shown)
    view.toasts.push_back(render_notification_toast(std::move(n), notifications));
  return view;
}

RootController::RootController(std::shared_ptr<UpdateEntries> update,
                               std::shared_ptr<NotificationEntries> notifications)
    : update_(std::move(update)),
      notifications_(std::move(notifications)),
      toasts_({"severity", "title", "message", "border", "dismissId", "dismissLabel"}) {}

std::unique_ptr<RootController> RootController::make(
    std::shared_ptr<UpdateEntries> update, std::shared_ptr<NotificationEntries> notifications,
    const Shell& shell) {
  std::unique_ptr<RootController> root(
      new RootController(std::move(update), std::move(notifications)));
  RootController* r = root.get();
  // With the controller as the receiver, Qt drops these connections when it is destroyed, so no
  // signal reaches a dead object.
  QObject::connect(r->update_.get(), &UpdateEntries::changed, r, &RootController::render);
  QObject::connect(r->notifications_.get(), &NotificationEntries::changed, r,
                   &RootController::render);
  QObject::connect(&shell, &Shell::languageChanged, r, &RootController::render);
  // The signals report later changes only, so the first view has to be rendered by hand.
  r->render();
  return root;
}

RootController* RootController::create(QQmlEngine* qml, QJSEngine*) {
  return Shell::exposed<RootController>(qml, "korvelRoot");
}

bool RootController::click(const QString& id) { return actions_.run(id); }

void RootController::render() {
  view_ = render_root(*update_, notifications_);
  // Emptied before the loop offers the current buttons again, so that actions of toasts no longer
  // shown do not pile up.
  actions_.clear();
  std::vector<KeyedListModel::Row> rows;
  for (const auto& t : view_.toasts) {
    // The notification id is the row's key, and the values must keep the order of the role names
    // given to toasts_ in the constructor.
    rows.push_back({QString::number(t.id),
                    {static_cast<int>(t.severity), to_qstring(t.title), to_qstring(t.message),
                     QString::fromLatin1(theme_color_name(t.border)), to_qstring(t.dismiss.id),
                     to_qstring(t.dismiss.label)}});
    actions_.offer(t.dismiss);
  }
  toasts_.set_rows(std::move(rows));
  QString page = QString::fromLatin1(root_page_id(view_.page));
  // A render caused by a toast or a language change usually leaves the page as it was, so the
  // signal is sent only when the id differs.
  if (page != page_) {
    page_ = page;
    emit pageChanged();
  }
}

}  // namespace korvel
