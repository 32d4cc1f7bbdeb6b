// Desktop services on Linux: freedesktop notifications over the session bus, the
// desktop's URL opener, the file manager, and detached processes.
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "linux_bus.h"
#include "linux_platform.h"

extern char** environ;

namespace velmora::platform {
namespace {

constexpr int kBusTimeoutMs = 5000;

using bus::take_error;

// D-Bus strings must be UTF-8 without NUL: anything else is shown as U+FFFD.
std::string bus_text(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      clean += "\xEF\xBF\xBD";
    } else {
      clean += c;
    }
  }
  if (g_utf8_validate(clean.data(), static_cast<gssize>(clean.size()), nullptr)) return clean;
  gchar* valid = g_utf8_make_valid(clean.data(), static_cast<gssize>(clean.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

Result<GVariant*> call_notifications(GDBusConnection* bus, const char* method, GVariant* parameters,
                                     const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", method, parameters, G_VARIANT_TYPE(reply_type),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  if (reply == nullptr) return err(take_error(error));
  return reply;
}

// Servers that announce "body-markup" parse the body as markup; escaping it there keeps
// "<b>" or "&amp;" in a message from being rendered (or hiding text) instead of shown.
bool body_is_markup(GDBusConnection* bus) {
  auto reply = call_notifications(bus, "GetCapabilities", nullptr, "(as)");
  if (!reply) return true;  // unknown: escaping is the safe reading
  bool markup = false;
  GVariantIter* caps = nullptr;
  g_variant_get(*reply, "(as)", &caps);
  const gchar* cap = nullptr;
  while (g_variant_iter_loop(caps, "&s", &cap)) {
    if (g_strcmp0(cap, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(caps);
  g_variant_unref(*reply);
  return markup;
}

Result<void> spawn_detached(const char* program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no sockets or files leak out

  // Its own session (no terminal, outlives us), default signal handling, nothing blocked.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program, &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return err(std::error_code(rc, std::generic_category()).message());

  // Reap it whenever it ends so no zombie stays behind; nobody waits for the result.
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until we exit; that is all.
  }
  return {};
}

}  // namespace

Result<void> LinuxPlatform::notify(const std::string& title, const std::string& body) {
  auto connection = bus::connect_session();
  if (!connection) return err(connection.error());

  std::string shown_body = bus_text(body);
  if (body_is_markup(connection->get())) {
    gchar* escaped = g_markup_escape_text(shown_body.c_str(), -1);
    shown_body = escaped;
    g_free(escaped);
  }
  const std::string summary = bus_text(title);
  GVariantBuilder actions;
  GVariantBuilder hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Velmora", 0u, "", summary.c_str(),
                                       shown_body.c_str(), &actions, &hints, -1);
  auto reply = call_notifications(connection->get(), "Notify", parameters, "(u)");
  if (!reply) return err(reply.error());
  g_variant_unref(*reply);
  return {};
}

Result<void> LinuxPlatform::open_url(const std::string& url) {
  // One argument vector element, never a shell command line.
  return spawn_detached("xdg-open", {url});
}

Result<void> LinuxPlatform::reveal_in_folder(const std::filesystem::path& path) {
  struct stat st {};
  if (!path.is_absolute()) return err("path must be absolute");
  if (::stat(path.c_str(), &st) != 0) return err(files::errno_text(errno));
  const bool folder = S_ISDIR(st.st_mode);

  // The file manager's own interface selects the file in its folder.
  if (auto connection = bus::connect_session()) {
    if (auto available = bus::name_available(connection->get(), "org.freedesktop.FileManager1");
        available && *available) {
      gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
      if (uri != nullptr) {
        const gchar* uris[] = {uri, nullptr};
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", folder ? "ShowFolders" : "ShowItems",
            g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
            nullptr, &error);
        g_free(uri);
        if (reply != nullptr) {
          g_variant_unref(reply);
          return {};
        }
        g_error_free(error);
      }
    }
  }
  // Else the folder itself goes to the desktop's opener: a folder, never the file, so
  // nothing is run.
  const std::filesystem::path dir = folder ? path : path.parent_path();
  struct stat dir_st {};
  if (::stat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode)) return err("not a folder");
  return spawn_detached("xdg-open", {dir.string()});
}

Result<void> LinuxPlatform::start_detached(const std::filesystem::path& program,
                                           const std::vector<std::string>& args) {
  return spawn_detached(program.c_str(), args);
}

}  // namespace velmora::platform
