#include "velmora/core/store_file.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "velmora/core/base64.h"

namespace velmora::store {
namespace {

namespace fs = std::filesystem;
using Map = std::map<std::string, std::string>;

constexpr const char* kFolder = "Velmora Ostra";
constexpr const char* kFile = "store.json";

// The settings folder, created with its parents on every call. It also holds the
// safe-storage key file: private to the user.
Result<fs::path> locate(platform::Platform& platform) {
  auto base = platform.app_data_dir();
  if (!base) return err(base.error());
  fs::path dir = *base / kFolder;
  if (auto made = platform.create_private_dir(dir); !made) return err(made.error());
  return dir;
}

// Anything wrong (no folder, no file, bad JSON, a non-text member) reads as empty.
Map load(platform::Platform& platform) {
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

// Replaced whole in one step, so a crash or a full disk mid-write leaves the previous content.
Result<void> save(platform::Platform& platform, const Map& map) {
  auto dir = locate(platform);
  if (!dir) return err(dir.error());
  const std::string text = nlohmann::json(map).dump(2);
  return platform.write_file(
      *dir / kFile, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      {.mode = 0600, .replace = true, .durable = true});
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
