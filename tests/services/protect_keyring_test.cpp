// Protected storage against a Secret Service on a private session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "linux_platform.h"
#include "secret_service.h"
#include "temp_dir.h"

extern char** environ;

namespace velmora::platform {
namespace {

// A session bus of its own: dbus-daemon started here and ended with the test.
class PrivateBus {
 public:
  PrivateBus() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=3", nullptr};
    const int spawned =
        ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) pid_ = -1;
    char buffer[512];
    for (ssize_t n; pid_ > 0 && !address_.ends_with('\n') &&
                    (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      address_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    while (address_.ends_with('\n')) address_.pop_back();
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A locked keyring that never answers: the calls made while the first one waits take its
// outcome, instead of each waiting its own turn behind it (six calls answered at 5, 10 ... 30 s).
TEST(LockedKeyring, CallsWaitingMeanwhileShareTheOneRequest) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  testing::TempDir config;
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
  ScopedEnv backend("VELMORA_SAFE_STORAGE_BACKEND", std::nullopt);

  std::atomic<int> searches = 0;
  std::promise<void> first_search;
  testing::SecretServiceFake service(bus.address(), {.on_call = [&](const std::string& call) {
                                       if (call.ends_with(".SearchItems") && searches++ == 0)
                                         first_search.set_value();
                                     }});
  ASSERT_TRUE(service.ready());
  service.hang_next(1);

  LinuxPlatform platform;
  const std::vector<std::uint8_t> plain{'t', 'o', 'k', 'e', 'n'};
  constexpr int kCalls = 6;
  std::vector<Result<Bytes>> results(kCalls, err("not answered"));
  std::vector<std::thread> calls;
  calls.emplace_back([&] { results[0] = platform.protect(plain); });
  // The others start while the first one's request is still unanswered.
  first_search.get_future().wait();
  for (int i = 1; i < kCalls; ++i)
    calls.emplace_back([&, i] { results[i] = platform.protect(plain); });
  for (auto& call : calls) call.join();

  EXPECT_EQ(searches.load(), 1) << "one request to the keyring, its outcome shared";
  ASSERT_FALSE(results[0]);
  for (const auto& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), results[0].error());
  }
  EXPECT_FALSE(std::filesystem::exists(config.path() / "Velmora Ostra" / "safe-storage.key"))
      << "a keyring that failed is never replaced by a key file";

  // The failure was not kept: the next call asks again, and the keyring now answers.
  auto sealed = platform.protect(plain);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_GT(searches.load(), 1);
  auto opened = platform.unprotect(*sealed);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, plain);
}

}  // namespace
}  // namespace velmora::platform
