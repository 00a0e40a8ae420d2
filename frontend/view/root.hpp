#pragma once
// The root of the main window: the update page while a self-update state is
// set, else the main view, and above either the toasts, oldest at the top.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/entity/notification_entries.hpp"
#include "frontend/entity/update_entries.hpp"
#include "frontend/view/view.hpp"

namespace korvel {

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

}  // namespace korvel
