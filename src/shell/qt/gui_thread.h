// Running work on the GUI thread from a bridge worker, and waiting for its answer.
#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

namespace velmora::shell {

// Set once the event loop has ended: GUI work is then refused instead of waited for.
bool gui_closing();
void set_gui_closing();

// Runs `fn` on the GUI thread and returns its result; `closed` when the GUI is shutting down.
template <class F, class R>
R on_gui_thread(F&& fn, R closed) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr || gui_closing()) return closed;
  if (QThread::currentThread() == app->thread()) return fn();
  R result = closed;
  QMetaObject::invokeMethod(
      app, [&] { result = gui_closing() ? closed : fn(); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace velmora::shell
