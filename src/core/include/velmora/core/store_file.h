// The key-value settings file "Velmora Ostra/store.json". No cache: every call reads
// the file; every change rewrites it whole through a temporary file and a rename.
#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "velmora/core/platform.h"
#include "velmora/core/result.h"

namespace velmora::store {

class StoreFile {
 public:
  explicit StoreFile(platform::Platform& platform) : platform_(platform) {}

  std::optional<std::string> get(const std::string& key);
  Result<void> set(const std::string& key, const std::string& value);
  Result<void> del(const std::string& key);

 private:
  platform::Platform& platform_;
  std::mutex mutex_;  // read-modify-write must not interleave
};

}  // namespace velmora::store
