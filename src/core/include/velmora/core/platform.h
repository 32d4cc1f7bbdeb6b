// The operating-system services the core needs. The core never calls the OS itself
// for these, so a Windows backend can plug in without touching the core.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/core/result.h"

namespace velmora::platform {

using Bytes = std::vector<std::uint8_t>;

// How a file is put in place.
struct WriteOptions {
  // Permissions of a new file (the process umask applies). A replaced file keeps its own.
  unsigned mode = 0666;
  // false: the target must not exist yet. If it does (another writer was first), the write
  // fails with the system's "File exists" text and the target stays as it was.
  bool replace = true;
  // Also flush the folder entry, so the new file survives a power loss once reported.
  bool durable = false;
};

// What a commit answers when it was stopped before its file was in place.
inline constexpr const char* kCommitCancelled = "cancelled";

// Shared between a commit that runs on a worker and whoever may stop it (the user's cancel,
// the quit), so that what is reported is what is on disk.
class CommitControl {
 public:
  // true: the commit will not put the file in place; the target stays as it was, nothing of
  // the commit is left beside it and it answers kCommitCancelled. false: too late, the file is
  // being put in place (or already is), and the commit answers as it ends.
  bool cancel();
  bool cancelled() const;
  // For the writer, right before the step that puts the file in place: false when cancelled
  // (the writer then undoes what it did), true to go on; from then on cancel() answers false.
  bool enter_final_step();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  bool final_ = false;
};

// What became of the files being written when the application quit.
struct QuitWrites {
  int finished = 0;        // commits that completed: their files are in place
  int rolled_back = 0;     // commits stopped: targets as they were, no fragments, no staged copy
  int failed = 0;          // commits that ended with an error of their own
  int unsettled = 0;       // still running when the wait ended (a pipe nobody reads)
  int staged_removed = 0;  // staged files of calls that never reached their commit
  bool empty() const { return finished + rolled_back + failed + unsettled + staged_removed == 0; }
  // For the user and the log; "" when no file was being written.
  std::string describe() const;
};

// A file being written under a temporary name. `commit` puts it at its target in one step:
// readers see the old file or the new one, never a part. Dropped without a commit, the
// temporary file is removed and nothing else changes.
class StagedFile {
 public:
  virtual ~StagedFile() = default;
  virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
  virtual std::uint64_t size() const = 0;
  // Through a symbolic link to what it points at; a device or pipe is written to as it is;
  // a target on another file system is reached by a copy beside it and a rename. `control`,
  // if given, can stop it until the file is being put in place.
  virtual Result<void> commit(const std::filesystem::path& target,
                              std::shared_ptr<CommitControl> control = nullptr) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Per-user roaming application-data folder (the parent of "Velmora Ostra").
  // Error text "app data directory not found" when it cannot be determined.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  // Temporary folder for update files.
  virtual std::filesystem::path temp_dir() const = 0;
  // Where a save dialog starts: the user's downloads folder if it exists, else the home
  // folder (never the process's working folder).
  virtual std::filesystem::path downloads_dir() const = 0;

  // Files. Every file the host writes goes through these, so each is written whole or not at all.
  // A folder only this user may enter (missing parents are created as usual); an existing
  // folder is kept as it is.
  virtual Result<void> create_private_dir(const std::filesystem::path& dir) = 0;
  // A fresh folder only this user may enter, named prefix + random characters.
  virtual Result<std::filesystem::path> create_unique_private_dir(
      const std::filesystem::path& parent, const std::string& prefix) = 0;
  // A staged file in `folder`, to be committed anywhere later.
  virtual Result<std::unique_ptr<StagedFile>> stage_file(const std::filesystem::path& folder,
                                                         const WriteOptions& options) = 0;
  // `bytes` at `target` in one step (staged beside it).
  virtual Result<void> write_file(const std::filesystem::path& target,
                                  std::span<const std::uint8_t> bytes,
                                  const WriteOptions& options) = 0;

  // At quit: gives the commits still running `finish_within` to complete, then stops the
  // rest (their targets stay as they were), removes the staged files no call committed, and
  // refuses commits from then on. Returns what happened, for the shell to show and log.
  virtual QuitWrites settle_writes(std::chrono::milliseconds finish_within) = 0;

  // Per-user data protection: only the same user on the same machine can restore.
  virtual Result<Bytes> protect(std::span<const std::uint8_t> plain) = 0;
  virtual Result<Bytes> unprotect(std::span<const std::uint8_t> protected_bytes) = 0;

  // A system notification with exactly this title and body (shown as plain text).
  virtual Result<void> notify(const std::string& title, const std::string& body) = 0;
  // Opens an already checked URL with the desktop's handler, as one argument.
  virtual Result<void> open_url(const std::string& url) = 0;
  // Shows an existing file (selected) or folder in the desktop's file manager.
  virtual Result<void> reveal_in_folder(const std::filesystem::path& path) = 0;
  // System save dialog; nullopt when the user cancels. Blocks the calling worker.
  virtual Result<std::optional<std::filesystem::path>> save_dialog(
      const std::string& suggested_name) = 0;
  // Starts a program detached from this process (no wait, no inherited stdio).
  virtual Result<void> start_detached(const std::filesystem::path& program,
                                      const std::vector<std::string>& args) = 0;
  // Orderly exit of the whole application with this code after `delay`, from any thread.
  // Returns at once; nothing of the caller is needed when the exit happens.
  virtual void request_exit(int code, std::chrono::milliseconds delay) = 0;
  virtual long process_id() const = 0;
};

}  // namespace velmora::platform
