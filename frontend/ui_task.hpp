#pragma once
// Work for a later turn of the UI thread's loop. Each task runs with a
// context object: when the context is destroyed first, the task never runs.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <utility>

namespace korvel {

// Queues `task` to the context's thread; it runs on a later turn, never
// inside this call.
template <class F>
void spawn_ui_task(QObject* context, F&& task) {
  QMetaObject::invokeMethod(context, std::forward<F>(task), Qt::QueuedConnection);
}

// Runs `task` once after `delay`.
template <class F>
void spawn_ui_timer(QObject* context, std::chrono::milliseconds delay, F&& task) {
  QTimer::singleShot(delay, context, std::forward<F>(task));
}

}  // namespace korvel
