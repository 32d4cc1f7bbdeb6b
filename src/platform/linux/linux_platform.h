// The Linux meaning of the host's operating-system services.
#pragma once
#include <functional>
#include <optional>
#include <string_view>

#include "linux_files.h"
#include "velmora/core/platform.h"

namespace velmora::platform {

// The folder `key` ("XDG_DOWNLOAD_DIR") names in the text of a user-dirs.dirs file, with
// "$HOME" read as `home`; nullopt when it is not set, not usable or set to the home folder.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view contents, std::string_view key,
                                                  const std::filesystem::path& home);

class LinuxPlatform : public Platform {
 public:
  // The shell supplies what must run on its event loop (the dialog and the exit).
  struct ShellHooks {
    std::function<Result<std::optional<std::filesystem::path>>(const std::string&)> save_dialog;
    std::function<void(int, std::chrono::milliseconds)> request_exit;
  };

  LinuxPlatform() = default;
  explicit LinuxPlatform(ShellHooks hooks) : hooks_(std::move(hooks)) {}
  void set_shell_hooks(ShellHooks hooks) { hooks_ = std::move(hooks); }

  // linux_folders.cpp: $XDG_CONFIG_HOME, else $HOME/.config; $TMPDIR, else /tmp;
  // XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads, else home.
  Result<std::filesystem::path> app_data_dir() const override;
  std::filesystem::path temp_dir() const override;
  std::filesystem::path downloads_dir() const override;
  long process_id() const override;

  // linux_files.cpp.
  Result<void> create_private_dir(const std::filesystem::path& dir) override {
    return files::create_private_dir(dir);
  }
  Result<std::filesystem::path> create_unique_private_dir(const std::filesystem::path& parent,
                                                          const std::string& prefix) override {
    return files::create_unique_private_dir(parent, prefix);
  }
  Result<std::unique_ptr<StagedFile>> stage_file(const std::filesystem::path& folder,
                                                 const WriteOptions& options) override {
    return files::stage(folder, options);
  }
  Result<void> write_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          const WriteOptions& options) override {
    return files::write(target, bytes, options);
  }
  QuitWrites settle_writes(std::chrono::milliseconds finish_within) override {
    return files::settle(finish_within);
  }

  // linux_protect.cpp: AES-256-GCM under a per-user master key.
  Result<Bytes> protect(std::span<const std::uint8_t> plain) override;
  Result<Bytes> unprotect(std::span<const std::uint8_t> protected_bytes) override;

  // linux_desktop.cpp: freedesktop notifications, the URL opener, the file manager,
  // detached processes.
  Result<void> notify(const std::string& title, const std::string& body) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> reveal_in_folder(const std::filesystem::path& path) override;
  Result<void> start_detached(const std::filesystem::path& program,
                              const std::vector<std::string>& args) override;

  Result<std::optional<std::filesystem::path>> save_dialog(
      const std::string& suggested_name) override {
    if (!hooks_.save_dialog) return err("save dialog unavailable");
    return hooks_.save_dialog(suggested_name);
  }
  void request_exit(int code, std::chrono::milliseconds delay) override {
    if (hooks_.request_exit) hooks_.request_exit(code, delay);
  }

 private:
  ShellHooks hooks_;
};

}  // namespace velmora::platform
