// SIGTERM, SIGINT and SIGHUP end the event loop in order (exit code 0), so the web
// profile flushes its storage as on a normal close.
#pragma once
#include <QObject>

namespace velmora::shell {

void quit_on_termination_signals(QObject* parent);

}  // namespace velmora::shell
