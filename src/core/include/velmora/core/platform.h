// The operating-system services the core needs. The core never calls the OS itself
// for these, so a Windows backend can plug in without touching the core.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/core/result.h"

namespace velmora::platform {

using Bytes = std::vector<std::uint8_t>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Per-user roaming application-data folder (the parent of "Velmora Ostra").
  // Error text "app data directory not found" when it cannot be determined.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  // Temporary folder for update files.
  virtual std::filesystem::path temp_dir() const = 0;

  // Per-user data protection: only the same user on the same machine can restore.
  virtual Result<Bytes> protect(std::span<const std::uint8_t> plain) = 0;
  virtual Result<Bytes> unprotect(std::span<const std::uint8_t> protected_bytes) = 0;

  // A system notification with exactly this title and body (shown as plain text).
  virtual Result<void> notify(const std::string& title, const std::string& body) = 0;
  // Opens an already allow-listed URL with the desktop's handler, as one argument.
  virtual Result<void> open_url(const std::string& url) = 0;
  // System save dialog; nullopt when the user cancels. Blocks the calling worker.
  virtual Result<std::optional<std::filesystem::path>> save_dialog(
      const std::string& suggested_name) = 0;
  // Starts a program detached from this process (no wait, no inherited stdio).
  virtual Result<void> start_detached(const std::filesystem::path& program,
                                      const std::vector<std::string>& args) = 0;
  // Orderly exit of the whole application with this code (from any thread).
  virtual void request_exit(int code) = 0;
  virtual long process_id() const = 0;
};

}  // namespace velmora::platform
