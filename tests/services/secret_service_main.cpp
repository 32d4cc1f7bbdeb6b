// velmora_test_secret_service: a Secret Service for the host tests. Owns org.freedesktop.secrets
// on the bus at DBUS_SESSION_BUS_ADDRESS, keeps its items in memory, and writes a first
// {"ready":true} line, then one {"call":"Interface.Method"} line per call. Lines on stdin steer
// it: "fail N" answers the next N searches with an error, "hang N" never answers them. Ends on
// SIGTERM or SIGINT (exit 0).
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "secret_service.h"

namespace {

std::mutex output_mutex;

void print_line(const nlohmann::json& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line.dump() << std::endl;
}

}  // namespace

int main() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    std::cerr << "velmora_test_secret_service: DBUS_SESSION_BUS_ADDRESS is not set\n";
    return 2;
  }
  // Blocked before any thread starts, so every thread inherits it and only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  velmora::testing::SecretServiceFake::Options options;
  options.on_call = [](const std::string& call) { print_line({{"call", call}}); };
  velmora::testing::SecretServiceFake service(address, std::move(options));
  if (!service.ready()) {
    std::cerr << "velmora_test_secret_service: could not own org.freedesktop.secrets on " << address
              << "\n";
    return 1;
  }
  std::thread([&service] {
    for (std::string line; std::getline(std::cin, line);) {
      std::istringstream words(line);
      std::string what;
      int count = 0;
      words >> what >> count;
      if (what == "fail") service.fail_next(count);
      if (what == "hang") service.hang_next(count);
      print_line({{"steered", line}});
    }
  }).detach();
  print_line({{"ready", true}});
  int sig = 0;
  sigwait(&stop, &sig);
  std::_Exit(0);  // the stdin reader may still be blocked
}
