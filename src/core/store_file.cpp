#include "velmora/core/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "velmora/core/base64.h"

namespace velmora::store {
namespace {

namespace fs = std::filesystem;
using Map = std::map<std::string, std::string>;

constexpr const char* kFolder = "Velmora Ostra";
constexpr const char* kFile = "store.json";

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// The settings folder, created with its parents on every call.
Result<fs::path> locate(const platform::Platform& platform) {
  auto base = platform.app_data_dir();
  if (!base) return err(base.error());
  fs::path dir = *base / kFolder;
  std::error_code ec;
  fs::create_directories(*base, ec);
  if (ec) return err(ec.message());
  // The folder also holds the safe-storage key file: private to the user.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(errno_text(errno));
  return dir;
}

// Anything wrong (no folder, no file, bad JSON, a non-text member) reads as empty.
Map load(const platform::Platform& platform) {
  auto dir = locate(platform);
  if (!dir) return {};
  std::ifstream in(*dir / kFile, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto doc = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};
  Map map;
  for (auto& [key, value] : doc.items()) {
    if (!value.is_string()) return {};
    map.emplace(key, value.get<std::string>());
  }
  return map;
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(errno_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes beside the old file and renames over it, so a crash or a full disk mid-write
// leaves the previous content in place.
Result<void> save(const platform::Platform& platform, const Map& map) {
  auto dir = locate(platform);
  if (!dir) return err(dir.error());
  const std::string text = nlohmann::json(map).dump(2);

  std::string tmp = (*dir / (std::string(kFile) + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return err(errno_text(errno));
  auto fail = [&](int e) -> Result<void> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return err(errno_text(e));
  };
  if (auto w = write_all(fd, text); !w) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return w;
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return err(errno_text(e));
  }
  const fs::path target = *dir / kFile;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return err(errno_text(e));
  }
  // Make the rename itself durable; failure here does not undo a completed write.
  if (const int dfd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace

std::optional<std::string> StoreFile::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  const Map map = load(platform_);
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return base64::decode_or_keep(it->second);
}

Result<void> StoreFile::set(const std::string& key, const std::string& value) {
  // The file is JSON text: a key that is not UTF-8 could not be written back.
  if (!base64::is_valid_utf8(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(key.data()), key.size()))) {
    return err("key is not valid UTF-8");
  }
  std::lock_guard lock(mutex_);
  Map map = load(platform_);
  map[key] = base64::encode(value);
  return save(platform_, map);
}

Result<void> StoreFile::del(const std::string& key) {
  std::lock_guard lock(mutex_);
  Map map = load(platform_);
  map.erase(key);
  return save(platform_, map);
}

}  // namespace velmora::store
