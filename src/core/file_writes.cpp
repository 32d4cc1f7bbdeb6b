/*
 * Keeps track of file writes in progress so that quitting can wait for them, cancel the rest and
 * remove staged files. A writer brackets its commit with begin_commit and end_commit, and settle
 * closes the door to new commits and collects the report. CommitControl decides between cancelling
 * and the final step.
 */
#include "velmora/core/file_writes.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora::platform {

// Shares its lock with enter_final_step, so whichever comes first wins: after true the final step
// is refused, and after false it has already begun.
bool CommitControl::cancel() {
  std::lock_guard lock(mutex_);
  if (final_) return false;
  cancelled_ = true;
  return true;
}

bool CommitControl::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool CommitControl::enter_final_step() {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  final_ = true;
  return true;
}

// Zero counts are left out; with none set the text is empty.
std::string QuitWrites::describe() const {
  std::string out;
  auto add = [&out](int count, const char* text) {
    if (count == 0) return;
    if (!out.empty()) out += "; ";
    out += std::to_string(count);
    out += text;
  };
  add(finished, " dosyanın kaydı tamamlandı");
  add(rolled_back, " dosyanın kaydı yarıda kaldı, geri alındı");
  add(failed, " dosya kaydedilemedi");
  add(unsettled, " dosyanın kaydı bitmeden çıkıldı");
  add(staged_removed, " bekleyen geçici dosya silindi");
  return out;
}

std::uint64_t FileWrites::track_staged(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  staged_.emplace(id, std::move(path));
  return id;
}

void FileWrites::forget_staged(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  staged_.erase(id);
}

// Null means that quitting has begun and the caller must not commit. A control passed in is
// reused, so its owner can cancel the write.
std::shared_ptr<CommitControl> FileWrites::begin_commit(std::shared_ptr<CommitControl> given) {
  std::lock_guard lock(mutex_);
  if (closing_) {
    ++report_.rolled_back;
    return nullptr;
  }
  if (!given) given = std::make_shared<CommitControl>();
  running_.insert(given);
  return given;
}

void FileWrites::end_commit(const std::shared_ptr<CommitControl>& control,
                            const Result<void>& outcome) {
  std::lock_guard lock(mutex_);
  // A control that is not running, such as one ended twice, is not counted.
  if (running_.erase(control) == 0) return;
  if (closing_) {
    if (outcome) {
      ++report_.finished;
    } else if (outcome.error() == kCommitCancelled) {
      ++report_.rolled_back;
    } else {
      ++report_.failed;
    }
  }
  ended_.notify_all();
}

bool FileWrites::quitting() {
  std::lock_guard lock(mutex_);
  return closing_;
}

QuitWrites FileWrites::settle(std::chrono::milliseconds finish_within,
                              std::chrono::milliseconds stop_within,
                              const std::function<void(const std::filesystem::path&)>& remove) {
  std::unique_lock lock(mutex_);
  // Set before the waits, which release the lock: end_commit can then get in, while begin_commit
  // refuses new work.
  closing_ = true;
  ended_.wait_for(lock, finish_within, [this] { return running_.empty(); });
  // Writes already in their final step refuse this, and the second wait gives them time to finish.
  for (const auto& control : running_) control->cancel();
  ended_.wait_for(lock, stop_within, [this] { return running_.empty(); });
  report_.unsettled = static_cast<int>(running_.size());
  std::vector<std::filesystem::path> left;
  for (auto& [id, path] : staged_) left.push_back(std::move(path));
  staged_.clear();
  report_.staged_removed += static_cast<int>(left.size());
  QuitWrites report = report_;
  // remove runs without the lock, so it may take its time or call back into this object.
  lock.unlock();
  for (const auto& path : left) remove(path);
  return report;
}

}  // namespace velmora::platform
