/*
 * Turns a termination signal into a normal end of the Qt event loop. The handler writes one byte
 * into a socket pair; a notifier on the other end reads it and calls exit(0).
 */
#include "quit_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace velmora::shell {
namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int) {
  const char byte = 1;
  // Only async-signal-safe work here; the notifier does the rest on the event loop.
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

void quit_on_termination_signals(QObject* parent) {
  // Without the pair the signals keep their earlier action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
    char byte;
    [[maybe_unused]] auto n = ::read(signal_pipe[0], &byte, 1);
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Installed last, once the handler has somewhere to write.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace velmora::shell
