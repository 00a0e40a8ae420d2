#pragma once
// A call on the next turn of its owner's event loop, made once however often
// it is asked for before then.

#include <QObject>
#include <functional>
#include <utility>

#include "frontend/ui_task.hpp"

namespace korvel {

class QueuedCall {
 public:
  // `owner` holds this: a call still queued when it goes is never made.
  QueuedCall(QObject* owner, std::function<void()> call) : owner_(owner), call_(std::move(call)) {}
  QueuedCall(const QueuedCall&) = delete;
  QueuedCall& operator=(const QueuedCall&) = delete;

  void ask() {
    if (pending_) return;
    pending_ = true;
    spawn_ui_task(owner_, [this] {
      if (std::exchange(pending_, false)) call_();
    });
  }
  bool pending() const { return pending_; }
  // The work was done directly: the queued call is not made.
  void drop() { pending_ = false; }

 private:
  QObject* owner_;
  std::function<void()> call_;
  bool pending_ = false;
};

}  // namespace korvel
