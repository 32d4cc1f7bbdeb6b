// The browser as a child process: found on the usual paths, started with the DevTools pipe
// on its descriptors 3 (commands in) and 4 (answers out), in a process group of its own so
// that nothing it starts outlives the host.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/cdp/pipe.h"
#include "velmora/core/result.h"

namespace velmora::shell {

// The system's Chromium: the first of the usual program paths that can be run.
Result<std::filesystem::path> find_browser();

class BrowserProcess {
 public:
  // Starts `program` with `args`; `pipe` receives the host's end of the DevTools pipe.
  // `environment` entries ("NAME=value") replace those of the host's environment.
  static Result<std::unique_ptr<BrowserProcess>> start(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       const std::vector<std::string>& environment,
                                                       std::unique_ptr<cdp::Pipe>& pipe);
  ~BrowserProcess();

  pid_t pid() const { return pid_; }
  // Waits up to `limit` for the browser to end, then ends it and everything it started.
  // Returns how it ended ("exited with 0", "killed by signal 11").
  std::string stop(std::chrono::milliseconds limit);

 private:
  explicit BrowserProcess(pid_t pid) : pid_(pid) {}
  std::optional<std::string> reap(bool wait);

  pid_t pid_;
  std::optional<std::string> ended_;
};

}  // namespace velmora::shell
