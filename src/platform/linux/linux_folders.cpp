#include <unistd.h>

#include <cstdlib>

#include "linux_platform.h"

namespace velmora::platform {
namespace {

// A set, non-empty, absolute value; a relative one is ignored as the XDG rules ask.
std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

Result<std::filesystem::path> LinuxPlatform::app_data_dir() const {
  if (auto config = env_path("XDG_CONFIG_HOME")) return *config;
  if (auto home = env_path("HOME")) return *home / ".config";
  return err("app data directory not found");
}

std::filesystem::path LinuxPlatform::temp_dir() const {
  if (auto tmp = env_path("TMPDIR")) return *tmp;
  return "/tmp";
}

long LinuxPlatform::process_id() const { return static_cast<long>(::getpid()); }

}  // namespace velmora::platform
