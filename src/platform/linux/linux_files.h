// Writing files on Linux: the one place that stages a file under a temporary name and puts
// it in place, used by the settings file, saved files, downloads, updates and the
// protected-storage key.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "velmora/core/platform.h"

namespace velmora::platform::files {

// The text of a system error number, as every file error reaches the page.
std::string errno_text(int error);

Result<void> create_private_dir(const std::filesystem::path& dir);
Result<std::filesystem::path> create_unique_private_dir(const std::filesystem::path& parent,
                                                        const std::string& prefix);
Result<std::unique_ptr<StagedFile>> stage(const std::filesystem::path& folder,
                                          const WriteOptions& options);
Result<void> write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                   const WriteOptions& options);
// Puts an already written file (a finished download) at `target` like StagedFile::commit;
// `staged` is gone afterwards whatever the outcome. `control` can stop it as it can a commit:
// kCommitCancelled then means the target is as it was.
Result<void> place(const std::filesystem::path& staged, const std::filesystem::path& target,
                   const WriteOptions& options, std::shared_ptr<CommitControl> control = nullptr);
// Platform::settle_writes for every file written through these functions in this process.
QuitWrites settle(std::chrono::milliseconds finish_within);

}  // namespace velmora::platform::files
