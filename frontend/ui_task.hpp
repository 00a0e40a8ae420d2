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

// Runs `task` once after `delay`, to the millisecond: Qt's default for a
// delay of seconds is a coarse timer, which may fire 5 % early or late. The
// timer is the context's child until it has fired.
template <class F>
void spawn_ui_timer(QObject* context, std::chrono::milliseconds delay, F&& task) {
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, context,
                   [timer, task = std::forward<F>(task)]() mutable {
                     timer->deleteLater();
                     task();
                   });
  timer->start(delay);
}

}  // namespace korvel
