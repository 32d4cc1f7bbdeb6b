// A Platform that records what the services ask of the desktop. Files are real.
#pragma once
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "linux_platform.h"
#include "velmora/core/bridge.h"
#include "velmora/core/config.h"
#include "velmora/core/platform.h"
#include "velmora/core/store_file.h"

namespace velmora::testing {

class FakePlatform : public platform::LinuxPlatform {
 public:
  using Bytes = platform::Bytes;

  // Serves as data, temporary and downloads folder at once. It starts out empty, so a test that
  // touches files through it has to set it first.
  std::filesystem::path temp;
  Result<void> notify_result;
  // Answers both open_url and reveal_in_folder, so setting an error makes both fail.
  Result<void> open_result;
  Result<void> start_result;
  // What the save dialog answers; nullopt inside means the user cancelled.
  Result<std::optional<std::filesystem::path>> dialog_answer = std::nullopt;

  // These records are not covered by the mutex, which guards only the exit request. Read them on
  // the thread that made the calls, or after joining it.
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> dialogs;
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> started;

  Result<std::filesystem::path> app_data_dir() const override { return temp; }
  std::filesystem::path temp_dir() const override { return temp; }
  std::filesystem::path downloads_dir() const override { return temp; }
  Result<Bytes> protect(std::span<const std::uint8_t> plain) override {
    // Protected bytes equal the plain ones, so tests can compare stored data directly.
    return Bytes(plain.begin(), plain.end());
  }
  Result<Bytes> unprotect(std::span<const std::uint8_t> data) override {
    return Bytes(data.begin(), data.end());
  }
  Result<void> notify(const std::string& title, const std::string& body) override {
    // The call is recorded before the prepared answer is returned, so refused notifications are
    // listed too.
    notifications.emplace_back(title, body);
    return notify_result;
  }
  Result<void> open_url(const std::string& url) override {
    opened.push_back(url);
    return open_result;
  }
  Result<void> reveal_in_folder(const std::filesystem::path& path) override {
    revealed.push_back(path);
    return open_result;
  }
  Result<std::optional<std::filesystem::path>> save_dialog(const std::string& name) override {
    dialogs.push_back(name);
    return dialog_answer;
  }
  Result<void> start_detached(const std::filesystem::path& program,
                              const std::vector<std::string>& args) override {
    started.emplace_back(program, args);
    return start_result;
  }
  void request_exit(int code, std::chrono::milliseconds delay) override {
    // Nothing exits and the delay is not waited for; both are only noted. A second request
    // overwrites the first.
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    exit_delay_ = delay;
    exited_.notify_all();
  }
  long process_id() const override { return 4242; }

  // The exit code requested within the timeout, if any.
  std::optional<int> wait_for_exit(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate makes this return at once when the request came earlier, and keeps a spurious
    // wakeup from ending the wait. After a timeout the result is nullopt.
    exited_.wait_for(lock, timeout, [&] { return exit_code_.has_value(); });
    return exit_code_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable exited_;
  std::optional<int> exit_code_;

 public:
  // Written under the lock, so read it only after wait_for_exit has returned a code.
  std::chrono::milliseconds exit_delay_{0};
};

// A Context over a FakePlatform with the given service domain.
struct FakeHost {
  // Declaration order is construction order: store is built from platform, and ctx from the three
  // members above it.
  FakePlatform platform;
  config::Config config;
  store::StoreFile store{platform};
  bridge::Context ctx{config, platform, store};

  FakeHost() {
    // ctx already exists at this point, so these values reach the services only because ctx refers
    // to config instead of holding a copy.
    config.service_domain = "velmora.app";
    config.version = "0.1.8";
  }
};

}  // namespace velmora::testing
