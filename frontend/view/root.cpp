/*
 * Builds the root view from two entities: the update state picks the page, and each notification
 * becomes a toast. Texts are copied into the view, and its one tie back to the entities is the
 * toast's dismiss button. Nothing here watches for changes, so the caller renders again after one.
 */
#include "frontend/view/root.hpp"

#include <fmt/format.h>

#include "utils/ui_language.hpp"

namespace korvel {
namespace {

// Carries both languages so that tr can choose when the toast is built. The views point at string
// literals, which live as long as the program.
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
  toast.title = std::string(tr(look.ru, look.en));
  // Only the message is moved out; the notification's id is still read below.
  toast.message = std::move(notification.message);
  toast.border = look.border;
  toast.dismiss.id = fmt::format("dismiss-notification-{}", notification.id);
  toast.dismiss.label = std::string(tr("Закрыть", "Dismiss"));
  // The shared pointer keeps the list alive as long as the button exists. The id is captured
  // instead of a position, which would shift when an older toast is removed.
  toast.dismiss.on_click = [notifications = std::move(notifications), id = notification.id] {
    notifications->dismiss(id);
  };
  return toast;
}

RootView render_root(const UpdateEntries& update,
                     const std::shared_ptr<NotificationEntries>& notifications) {
  RootView view;
  view.page = update.status() ? RootPage::Update : RootPage::Main;
  // A copy, so that nothing refers into the entity while the toasts are built.
  std::vector<Notification> shown = notifications->notifications();
  for (auto& n : shown)
    view.toasts.push_back(render_notification_toast(std::move(n), notifications));
  return view;
}

}  // namespace korvel
