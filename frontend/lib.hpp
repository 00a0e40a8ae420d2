#pragma once
// The frontend start: the theme, the quit key, the nine entities, the main
// window, the events already queued and then the event pump. It needs the
// application object and runs on its thread; the window loop does the rest.

#include <filesystem>
#include <memory>

#include "frontend/bridge_types.hpp"
#include "frontend/controller/processor.hpp"
#include "frontend/frontend_handles.hpp"
#include "frontend/items/link_qr_image.hpp"
#include "frontend/page_host.hpp"
#include "frontend/platform/system_opener.hpp"

class QQuickWindow;
class QQmlApplicationEngine;

namespace korvel {

struct FrontendStartData {
  std::filesystem::path data_dir;
  CommandSender commands;
  EventReceiver events;
};

struct FrontendOptions {
  // Ends the window loop; the application's quit when empty.
  QuitFn quit;
  // Builds the QR image of a sign-in link (its QR code unless replaced);
  // no image when empty.
  LinkImageFn link_image = link_qr_image;
  // Scales the toasts' timers (tests shorten or lengthen them).
  double notification_time_scale = 1.0;
  // Opens links and folders; the platform's when empty.
  std::shared_ptr<SystemOpener> opener;
};

class Shell;
class RootController;
class InstancesPageController;
class QuitKeyFilter;
class MainViewController;
class UpdatePageController;
class AuthQrImage;

// The UI objects. Destroying them closes the UI's channel ends.
class Frontend {
 public:
  ~Frontend();
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;

  QQuickWindow* window() const { return window_; }
  // The copy of the bundle that the pages hold.
  const FrontendHandles& handles() const { return page_handles_; }
  const EventPump& pump() const { return *pump_; }
  // The instances page's state, as the main view's buttons change it.
  PageHost& page_host() const;
  InstancesPageController& instances_page() const { return *page_; }

 private:
  friend std::unique_ptr<Frontend> start_frontend(FrontendStartData, FrontendOptions);
  Frontend() = default;

  std::unique_ptr<QuitKeyFilter> quit_keys_;
  std::unique_ptr<EventPump> pump_;
  FrontendHandles page_handles_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<RootController> root_;
  std::unique_ptr<InstancesPageController> page_;
  std::unique_ptr<MainViewController> main_view_;
  std::unique_ptr<UpdatePageController> update_page_;
  std::unique_ptr<AuthQrImage> auth_qr_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
};

// Opens the main window; a window that cannot be opened ends the process.
std::unique_ptr<Frontend> start_frontend(FrontendStartData data, FrontendOptions options = {});

}  // namespace korvel
