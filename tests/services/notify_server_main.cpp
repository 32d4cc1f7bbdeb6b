// velmora_test_notify_server: a recording notification server for the host tests.
// Owns org.freedesktop.Notifications on the bus at DBUS_SESSION_BUS_ADDRESS, announces
// "body" and "body-markup", and writes one JSON line to stdout per Notify call, after a
// first {"ready":true} line once the name is owned. Ends on SIGTERM or SIGINT (exit 0), or
// when the bus goes away (exit 1).
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "notification_server.h"

namespace {

using velmora::testing::NotificationServer;
using velmora::testing::NotifyCall;

std::mutex output_mutex;

void print_line(const nlohmann::json& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

}  // namespace

int main() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    std::cerr << "velmora_test_notify_server: DBUS_SESSION_BUS_ADDRESS is not set\n";
    return 2;
  }

  // Blocked before any thread starts, so every thread inherits it and only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::atomic<bool> bus_gone = false;
  NotificationServer::Options options;
  options.markup = true;
  options.on_notify = [](const NotifyCall& call) {
    print_line({{"app_name", call.app_name},
                {"replaces_id", call.replaces_id},
                {"icon", call.icon},
                {"summary", call.summary},
                {"body", call.body},
                {"actions", call.actions},
                {"hints", call.hints},
                {"timeout", call.timeout}});
  };
  options.on_closed = [&bus_gone] {
    bus_gone = true;
    ::kill(::getpid(), SIGTERM);
  };

  int status = 0;
  {
    NotificationServer server(address, std::move(options));
    if (!server.ready()) {
      std::cerr << "velmora_test_notify_server: could not own org.freedesktop.Notifications on "
                << address << "\n";
      return 1;
    }
    print_line({{"ready", true}});
    int sig = 0;
    sigwait(&stop, &sig);
    if (bus_gone) status = 1;
  }
  return status;
}
