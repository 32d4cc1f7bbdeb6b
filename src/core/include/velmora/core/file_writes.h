// Book-keeping of the files a platform's file writer has staged or is committing, so that a
// quitting application finishes or rolls back each of them and leaves no staged copy behind.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "velmora/core/platform.h"

namespace velmora::platform {

class FileWrites {
 public:
  // A staged file not committed yet; forgotten when its commit starts or it is dropped.
  std::uint64_t track_staged(std::filesystem::path path);
  void forget_staged(std::uint64_t id);

  // A commit is starting: the control it runs under (`given`, or a fresh one), or nullptr when
  // the application is quitting, and then the commit must not put anything in place.
  std::shared_ptr<CommitControl> begin_commit(std::shared_ptr<CommitControl> given);
  void end_commit(const std::shared_ptr<CommitControl>& control, const Result<void>& outcome);

  // Platform::settle_writes: waits up to `finish_within` for the running commits, stops the
  // rest and waits up to `stop_within` for them to undo their work, then removes the staged
  // files left with `remove`.
  QuitWrites settle(std::chrono::milliseconds finish_within, std::chrono::milliseconds stop_within,
                    const std::function<void(const std::filesystem::path&)>& remove);
  // Settling has begun: no commit starts any more.
  bool quitting();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::uint64_t, std::filesystem::path> staged_;
  std::uint64_t next_id_ = 1;
  std::set<std::shared_ptr<CommitControl>> running_;
  bool closing_ = false;
  QuitWrites report_;
};

}  // namespace velmora::platform
