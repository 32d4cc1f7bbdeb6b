/*
 * Finds a Chromium binary, starts it as a child with a pair of pipes for DevTools messages, and
 * later collects how it ended. start() prepares arguments and environment, forks, and leaves the
 * host with the write end of one pipe and the read end of the other. The returned object keeps
 * only the pid and, once known, the text of how the process ended. reap() is where that text is
 * set, and stop() and the destructor rely on it.
 */
#include "browser_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;

// Big enough for a call of 32 MiB text inside the protocol's own JSON escaping.
constexpr std::size_t kMaxPipeMessage = std::size_t{160} << 20;

// Turns a raw waitpid status into text: exit code 1 gives "exited with 1", a death by SIGKILL
// gives "killed by signal 9".
std::string describe(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

Result<fs::path> find_browser() {
  for (const char* candidate :
       {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/snap/bin/chromium",
        "/usr/lib/chromium/chromium", "/usr/bin/google-chrome-stable", "/usr/bin/google-chrome"}) {
    // The order of the list is the preference; X_OK skips a file this user may not run.
    if (::access(candidate, X_OK) == 0) return fs::path(candidate);
  }
  return err("Chromium not found: install the \"chromium\" package");
}

Result<std::unique_ptr<BrowserProcess>> BrowserProcess::start(
    const fs::path& program, const std::vector<std::string>& args,
    const std::vector<std::string>& environment, std::unique_ptr<cdp::Pipe>& pipe) {
  int to_browser[2], from_browser[2];
  // O_CLOEXEC makes the host's ends vanish from the child at exec, so the browser can see end of
  // file once the host closes its side.
  if (::pipe2(to_browser, O_CLOEXEC) != 0) return err(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(from_browser, O_CLOEXEC) != 0) {
    ::close(to_browser[0]);
    ::close(to_browser[1]);
    return err(std::string("pipe: ") + std::strerror(errno));
  }
  // Everything the child needs is prepared before fork: after it only async-signal-safe
  // calls are allowed.
  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_text, so that vector must be complete by now:
  // growing it later could move them.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared up to the first '=': an entry "LANG=C" drops the host's "LANG=de_DE", so
    // the child never sees both.
    for (const auto& r : environment)
      if (std::string_view(r).substr(0, r.find('=')) == name) replaced = true;
    if (!replaced) env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {to_browser[0], to_browser[1], from_browser[0], from_browser[1]}) ::close(fd);
    return err(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // The host gone (even killed) takes the browser with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the host died between fork and prctl, no death signal would ever arrive; a changed parent
    // pid reveals that case.
    if (::getppid() != parent) ::_exit(127);
    // A blocked signal mask and ignored signals survive exec, so both are reset here for the
    // browser.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    if (::dup2(to_browser[0], 3) < 0 || ::dup2(from_browser[1], 4) < 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  ::close(to_browser[0]);
  ::close(from_browser[1]);
  // The caller's pipe is assigned on success only. A program that could not be executed still gets
  // here, as its failure happens in the child and shows up later as "exited with 127".
  pipe = std::make_unique<cdp::Pipe>(from_browser[0], to_browser[1], kMaxPipeMessage);
  return std::unique_ptr<BrowserProcess>(new BrowserProcess(pid));
}

// The result is kept because a child can be collected only once. Without waiting, a running
// browser gives waitpid 0 and the answer stays empty.
std::optional<std::string> BrowserProcess::reap(bool wait) {
  if (ended_) return ended_;
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  if (got == pid_) ended_ = describe(status);
  return ended_;
}

// Polls every 20 ms, so a limit of 100 ms allows about five sleeps; a limit of 0 checks once and
// goes straight to the kill.
std::string BrowserProcess::stop(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!reap(false) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Whatever is left of its process group (renderers, zygotes) goes with it.
  ::kill(-pid_, SIGKILL);
  // A browser that ended by itself keeps its own status here; otherwise this wait collects the one
  // just killed, leaving no zombie.
  if (!ended_) reap(true);
  return *ended_;
}

BrowserProcess::~BrowserProcess() {
  if (!ended_) stop(std::chrono::milliseconds(0));
}

}  // namespace velmora::shell
