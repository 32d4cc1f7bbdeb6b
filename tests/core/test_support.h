// Helpers shared by the core tests: temporary folders, scoped environment variables and
// a platform whose desktop services never reach the desktop.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "linux_platform.h"

namespace velmora::testing {

// Owns one uniquely named folder for its lifetime. Copying is deleted because two owners would
// both remove the same folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, and pattern then holds the
    // real name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The overloads taking an error_code report failures without throwing, as a destructor must.
    // The owner's rights are added first because entries cannot be removed from a folder that is
    // not writable.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or with nullopt unsets) one variable and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is copied before the change, since setenv may invalidate the pointer from
    // getenv. An empty old_ means the variable was unset, not that it was "".
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // Guards on the same variable must end in reverse order of creation, because each puts back what
  // it found.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A file that cannot be opened reads as "", the same as an empty one.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text can be read as soon as
  // the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Protection is a reversible, user-specific transform so that the dispatcher's handling
// of it can be checked; every desktop service fails or is cancelled. Files are real.
class FakePlatform : public platform::LinuxPlatform {
 public:
  // While this is unset, app_data_dir fails but temp_dir falls back to the system's folder.
  std::optional<std::filesystem::path> data_dir;
  std::uint8_t user = 0x5A;
  bool refuse_protect = false;

  Result<std::filesystem::path> app_data_dir() const override {
    if (!data_dir) return err("app data directory not found");
    return *data_dir;
  }
  std::filesystem::path temp_dir() const override {
    return data_dir.value_or(std::filesystem::temp_directory_path());
  }
  // The result is FF, the user byte, then each input byte XORed with the user byte: "b" (62) under
  // user 5A becomes FF 5A 38.
  Result<platform::Bytes> protect(std::span<const std::uint8_t> plain) override {
    if (refuse_protect) return err("refused");
    platform::Bytes out{0xFF, user};
    for (auto b : plain) out.push_back(static_cast<std::uint8_t>(b ^ user));
    return out;
  }
  Result<platform::Bytes> unprotect(std::span<const std::uint8_t> data) override {
    // The length is checked before the two header bytes are read. Data protected under another
    // user value is refused here; exactly two bytes are valid and give an empty result.
    if (data.size() < 2 || data[0] != 0xFF || data[1] != user) return err("not ours");
    platform::Bytes out;
    for (auto b : data.subspan(2)) out.push_back(static_cast<std::uint8_t>(b ^ user));
    return out;
  }
  Result<void> notify(const std::string&, const std::string&) override {
    return err("notifications unavailable");
  }
  Result<void> open_url(const std::string&) override { return err("no URL opener"); }
  Result<void> reveal_in_folder(const std::filesystem::path&) override {
    return err("no file manager");
  }
  Result<std::optional<std::filesystem::path>> save_dialog(const std::string&) override {
    // Success holding nullopt stands for a cancelled dialog, as opposed to an error.
    return std::optional<std::filesystem::path>();
  }
  Result<void> start_detached(const std::filesystem::path&,
                              const std::vector<std::string>&) override {
    return err("cannot start processes");
  }
  void request_exit(int, std::chrono::milliseconds) override {}
  long process_id() const override { return 4242; }
};

}  // namespace velmora::testing
