/*
 * Works out where the user's settings, temporary files and downloads belong, from environment
 * variables, the account database and the text of user-dirs.dirs. A variable without an absolute
 * path counts as unset, so each lookup moves on to its next source. The downloads lookup reads the
 * file and passes its text to a parser that never touches the disk, then checks that the resulting
 * folder exists. Nothing is cached, so every call reads its sources again.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "linux_platform.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A set, non-empty, absolute value; a relative one is ignored as the XDG rules ask.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

fs::path home_dir() {
  if (auto home = env_path("HOME")) return *home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // pw_dir points into `buffer`, so the returned path has to copy it before the buffer goes away.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::optional<fs::path> xdg_user_dir(std::string_view contents, std::string_view key,
                                     const fs::path& home) {
  std::optional<fs::path> found;
  std::size_t at = 0;
  while (at < contents.size()) {
    std::size_t end = contents.find('\n', at);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The "=" must follow the key at once: a longer name that merely begins with the key does not
    // match.
    if (!line.starts_with(key) || line.substr(key.size()).find('=') != 0) continue;
    line.remove_prefix(key.size() + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    // The file is written for a shell: one double-quoted word, "$HOME" the only expansion.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    std::string value;
    bool from_home = false;
    // Accepts "$HOME" alone or before a slash; "$HOMEX/a" fails both tests and is skipped as not
    // absolute.
    if (line.starts_with("$HOME") && (line.size() == 5 || line[5] == '/')) {
      from_home = true;
      line.remove_prefix(5);
    } else if (!line.starts_with('/')) {
      continue;  // relative paths are not allowed there
    }
    bool bad = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      // A backslash makes the next character literal, so "\$" yields a plain "$" and is not
      // rejected below.
      if (c == '\\' && i + 1 < line.size()) {
        c = line[++i];
      } else if (c == '"' || c == '$' || c == '`') {
        bad = true;  // something only a shell could expand
        break;
      }
      value += c;
    }
    if (bad) continue;
    // relative_path() drops the leading slash, since joining an absolute path would replace
    // `home`: "$HOME/Music" leaves "/Music", which becomes "Music" under `home`.
    fs::path path = from_home ? home / fs::path(value).relative_path() : fs::path(value);
    // A user folder set to the home folder itself means "not used".
    if (path.lexically_normal() == home.lexically_normal() ||
        path.lexically_normal() == (home / "").lexically_normal()) {
      // Unlike a malformed line, which leaves an earlier match standing, this one clears it.
      found.reset();
      continue;
    }
    found = path;  // the last assignment wins, as in the shell
  }
  return found;
}

Result<fs::path> LinuxPlatform::app_data_dir() const {
  if (auto config = env_path("XDG_CONFIG_HOME")) return *config;
  // Without a usable HOME this fails; it does not fall back to the account database as home_dir()
  // does.
  if (auto home = env_path("HOME")) return *home / ".config";
  return err("app data directory not found");
}

fs::path LinuxPlatform::temp_dir() const {
  if (auto tmp = env_path("TMPDIR")) return *tmp;
  return "/tmp";
}

fs::path LinuxPlatform::downloads_dir() const {
  const fs::path home = home_dir();
  const fs::path config = env_path("XDG_CONFIG_HOME").value_or(home / ".config");
  if (std::ifstream in(config / "user-dirs.dirs", std::ios::binary); in) {
    const std::string contents((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (auto xdg = xdg_user_dir(contents, "XDG_DOWNLOAD_DIR", home); xdg && is_folder(*xdg)) {
      return *xdg;
    }
  }
  if (is_folder(home / "Downloads")) return home / "Downloads";
  return home;
}

long LinuxPlatform::process_id() const { return static_cast<long>(::getpid()); }

}  // namespace velmora::platform
