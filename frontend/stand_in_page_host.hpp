#pragma once
// The instances page's state for the action bar to work on until the page
// has its own controller: the record, the window and the system's opener,
// and nothing drawn from the record yet. The page's controller takes its
// place in the frontend start.

#include <QPointer>
#include <QWindow>
#include <memory>

#include "frontend/page_host.hpp"

namespace korvel {

class StandInPageHost : public PageHost, private WindowOps {
 public:
  explicit StandInPageHost(const FrontendHandles& handles) : opener_(platform_system_opener()) {
    page_.handles = handles;
  }

  void set_window(QWindow* window) { window_ = window; }
  // How often the page was marked changed (for the window tests).
  int changes() const { return changes_; }

  InstancesPage& page() override { return page_; }
  void mark_changed() override { ++changes_; }
  WindowOps& window() override { return *this; }
  SystemOpener& opener() override { return *opener_; }

 private:
  void minimize() override {
    if (window_) window_->showMinimized();
  }
  void activate() override {
    if (!window_) return;
    if (window_->windowStates() & Qt::WindowMinimized) window_->showNormal();
    window_->requestActivate();
  }

  InstancesPage page_;
  std::shared_ptr<SystemOpener> opener_;
  QPointer<QWindow> window_;
  int changes_ = 0;
};

}  // namespace korvel
