// "p2p:save-file": the user picks where a received file goes; the host writes it there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <system_error>

#include "velmora/core/base64.h"
#include "velmora/core/services.h"

namespace velmora::services {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultName = "download.bin";

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// The page suggests a file name, never a folder: anything before the last separator
// would steer the dialog elsewhere.
std::string suggested_name(const Json& request) {
  const auto it = request.find("fileName");
  if (it == request.end() || !it->is_string()) return kDefaultName;
  std::string name = it->get<std::string>();
  if (const auto cut = name.find_last_of("/\\"); cut != std::string::npos) {
    name.erase(0, cut + 1);
  }
  std::erase(name, '\0');
  if (name.empty() || name == "." || name == "..") return kDefaultName;
  return name;
}

// The path as UTF-8 text; byte sequences that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto lead = static_cast<unsigned char>(raw[i]);
    const std::size_t len = lead < 0x80           ? 1
                            : (lead >> 5) == 0x6  ? 2
                            : (lead >> 4) == 0xE  ? 3
                            : (lead >> 3) == 0x1E ? 4
                                                  : 0;
    if (len != 0 && i + len <= raw.size() &&
        base64::is_valid_utf8(
            std::span(reinterpret_cast<const std::uint8_t*>(raw.data() + i), len))) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

Result<void> write_fd(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> write_direct(const fs::path& target, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return err(errno_text(errno));
  auto written = write_fd(fd, bytes);
  if (::close(fd) != 0 && written) return err(errno_text(errno));
  return written;
}

// Writes beside the target and renames over it, so a full disk or a failed write never
// leaves a truncated file where an older one was. Where no file can be made beside it
// (a folder the user may write files in but not create them), it writes in place.
Result<void> write_file(fs::path target, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    // Replace what the link points at, as a plain write would, not the link itself.
    if (auto resolved = fs::weakly_canonical(target, ec); !ec) target = resolved;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // Devices, pipes and folders are opened as they are: the system gives the right error.
  if (exists && !S_ISREG(existing.st_mode)) return write_direct(target, bytes);

  std::random_device random;
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // Built with append: GCC 12 at -O3 misreports "." + string as an overlapping copy.
    std::string name = ".";
    name.append(target.filename().string()).append(".velmora-").append(std::to_string(random()));
    temp = dir / name;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return write_direct(target, bytes);

  auto fail = [&](int e) -> Result<void> {
    ::close(fd);
    ::unlink(temp.c_str());
    return err(errno_text(e));
  };
  if (auto written = write_fd(fd, bytes); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return written;
  }
  if (exists) ::fchmod(fd, existing.st_mode & 07777);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return err(errno_text(e));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return err(errno_text(e));
  }
  return {};
}

}  // namespace

Result<Json> save_file(Context& ctx, const Json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_object()) {
    return Json{{"ok", false}, {"reason", "invalid-payload"}};
  }
  const Json& request = args[0];
  const std::string name = suggested_name(request);
  std::string content;
  if (const auto it = request.find("base64"); it != request.end() && it->is_string()) {
    content = it->get<std::string>();
  }
  // Bad content is refused before the user is asked anything.
  auto bytes = base64::decode_strict(content);
  if (!bytes) return err(bytes.error());

  auto chosen = ctx.platform.save_dialog(name);
  if (!chosen) return err(chosen.error());
  if (!chosen->has_value()) return Json{{"ok", false}};
  const fs::path& path = **chosen;

  if (auto written = write_file(path, *bytes); !written) return err(written.error());
  return Json{{"ok", true}, {"filePath", path_text(path)}};
}

}  // namespace velmora::services
