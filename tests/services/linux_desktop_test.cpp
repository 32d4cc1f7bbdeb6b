// The Linux desktop services for real: a private session bus with a recording
// notification server, and processes started through a stand-in URL opener.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "fake_platform.h"
#include "linux_platform.h"
#include "notification_server.h"
#include "temp_dir.h"
#include "velmora/core/services.h"

// POSIX leaves this declaration to the program. It hands the test's own environment to the spawned
// daemon.
extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;
using bridge::Json;
using testing::NotificationServer;

// What a markup-reading notification server displays for a body: its text content.
std::string displayed(const std::string& body) {
  std::string out;
  GMarkupParser parser{};
  // Only text is collected, and tags are passed over. The parser has already decoded entities, so
  // "&lt;b&gt;" arrives as "<b>". Text may come in several pieces, hence the append.
  parser.text = [](GMarkupParseContext*, const gchar* text, gsize len, gpointer user, GError**) {
    static_cast<std::string*>(user)->append(text, len);
  };
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, {}, &out, nullptr);
  // GMarkup accepts text only inside an element, so the body gets a root of its own.
  const std::string wrapped = "<m>" + body + "</m>";
  // Ending the parse is what reveals an element left open, and it is attempted only if the first
  // step succeeded.
  const bool parsed = g_markup_parse_context_parse(context, wrapped.data(),
                                                   static_cast<gssize>(wrapped.size()), nullptr) &&
                      g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  return parsed ? out : "<markup error>";
}

// One private bus serves the whole suite, while each test gets its own platform. When the suite
// setup gives up early, address_ stays empty and SetUp skips the tests instead of letting them use
// the desktop's real bus.
class SessionBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return;
    config_dir_ = new testing::TempDir();
    const fs::path config = config_dir_->path() / "bus.conf";
    testing::write_text(
        config,
        "<busconfig><type>session</type>"
        "<listen>unix:dir=" +
            config_dir_->path().string() +
            "</listen>"
            "<auth>EXTERNAL</auth>"
            "<policy context='default'><allow send_destination='*'/><allow receive_sender='*'/>"
            "<allow own='*'/></policy></busconfig>");
    int fds[2];
    // The daemon reports its address through this pipe. Both ends close on exec; the copy made as
    // descriptor 3 does not carry that flag, so it is the one the daemon keeps.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its warnings
    // Kept in a named string because argv needs a writable pointer that stays valid until the
    // spawn call returns.
    std::string config_arg = "--config-file=" + config.string();
    // Without --nofork the daemon could move to another process, and daemon_ would no longer be
    // the one to stop.
    std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), config_arg.data(),
                               const_cast<char*>("--nofork"),
                               const_cast<char*>("--print-address=3"), nullptr};
    const int rc =
        posix_spawn(&daemon_, "/usr/bin/dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      return;
    }
    // Reading blocks until the daemon has printed its address line. If it dies first, the loop
    // ends at end of file, which can be reached only because the parent's copy of the write end
    // was closed above.
    std::string line;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    address_ = line;
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }

  static void TearDownTestSuite() {
    // After an early return from the setup daemon_ may still be 0, and kill with 0 would signal
    // the test's own process group. Waiting reaps the daemon before the folder it uses is deleted.
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
      daemon_ = 0;
    }
    if (saved_address_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    delete config_dir_;
    config_dir_ = nullptr;
  }

  void SetUp() override {
    if (address_.empty()) GTEST_SKIP() << "no dbus-daemon to start a private session bus";
  }

  static inline testing::TempDir* config_dir_ = nullptr;
  static inline pid_t daemon_ = 0;
  static inline std::string address_;
  static inline std::optional<std::string> saved_address_;
  platform::LinuxPlatform platform;
};

TEST_F(SessionBus, WithoutANotificationServerTheBusErrorIsTheText) {
  auto shown = platform.notify("t", "b");
  ASSERT_FALSE(shown);
  // The missing service must be named in the text, but the "GDBus.Error" prefix that GLib puts
  // before remote errors must be gone.
  EXPECT_NE(shown.error().find("org.freedesktop.Notifications"), std::string::npos)
      << shown.error();
  EXPECT_EQ(shown.error().find("GDBus.Error"), std::string::npos) << shown.error();
}

TEST_F(SessionBus, MarkupServerShowsTitleAndBodyExactlyAsSent) {
  NotificationServer server(address_, /*markup=*/true);
  // The server has to be up before notify is called, or the call would find no one to answer it.
  ASSERT_TRUE(server.ready());
  const std::string title = "Ayşe <i>yazdı</i> & \"sen\"";
  const std::string body = "<b>& kalın</b> &amp; 'tırnak' \"çift\"";
  ASSERT_TRUE(platform.notify(title, body));

  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].app_name, "Velmora");
  EXPECT_EQ(calls[0].replaces_id, 0u);
  EXPECT_EQ(calls[0].icon, "");
  EXPECT_EQ(calls[0].actions, 0u);
  EXPECT_EQ(calls[0].hints, 0u);
  // -1 leaves the display time to the server.
  EXPECT_EQ(calls[0].timeout, -1);
  EXPECT_EQ(calls[0].summary, title);  // the summary is plain text by definition
  EXPECT_EQ(calls[0].body.find('<'), std::string::npos) << calls[0].body;
  // The body itself contains "&amp;", which has to travel as "&amp;amp;" to be shown as typed.
  // Escaping only the angle brackets would display a bare "&" there.
  EXPECT_EQ(displayed(calls[0].body), body);
}

TEST_F(SessionBus, PlainServerGetsTheBodyUnchanged) {
  NotificationServer server(address_, /*markup=*/false);
  ASSERT_TRUE(server.ready());
  // A server without markup support shows text literally, so any escaping would become visible to
  // the user.
  ASSERT_TRUE(platform.notify("t", "<b>&</b>"));
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, "<b>&</b>");
}

TEST_F(SessionBus, ServiceRepliesThroughTheRealBus) {
  NotificationServer server(address_, /*markup=*/true);
  ASSERT_TRUE(server.ready());
  config::Config config;
  store::StoreFile store(platform);
  bridge::Context ctx{config, platform, store};
  // An empty body is accepted and sent on as it is.
  EXPECT_EQ(services::show_notification(ctx, Json::parse(R"([{"title":"Yeni mesaj","body":""}])")),
            Json({{"ok", true}}));
  ASSERT_EQ(server.calls().size(), 1u);
  EXPECT_EQ(server.calls()[0].summary, "Yeni mesaj");
  EXPECT_EQ(server.calls()[0].body, "");
}

TEST_F(SessionBus, ServerRefusalIsTheReason) {
  NotificationServer server(address_, /*markup=*/true, /*refuse=*/true);
  ASSERT_TRUE(server.ready());
  auto shown = platform.notify("t", "b");
  ASSERT_FALSE(shown);
  // The server's message alone is expected, with no error name in front.
  EXPECT_EQ(shown.error(), "Too many notifications");
}

TEST_F(SessionBus, TextThatIsNotUtf8DoesNotBreakTheCall) {
  NotificationServer server(address_, /*markup=*/false);
  ASSERT_TRUE(server.ready());
  // The explicit length keeps the NUL inside the string. D-Bus strings allow neither NUL nor
  // invalid UTF-8, so each such byte is expected as U+FFFD, the bytes EF BF BD.
  ASSERT_TRUE(platform.notify(std::string("a\0b", 3), "x\xff"));
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The literal is split because "\xBDb" would be read as one longer hex escape.
  EXPECT_EQ(calls[0].summary,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(calls[0].body, "x\xEF\xBF\xBD");
}

// ---- processes ----

bool wait_for_file(const fs::path& path) {
  // Polls because a detached process cannot be waited for. Existence is the only sign checked, so
  // the writers below fill a temporary name and rename it once complete.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::string text = testing::read_file(path);
  std::size_t start = 0;
  // Only text ending in a newline counts as a line: "1\nurl\n" gives two entries, and a tail
  // without a newline is dropped.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

// A stand-in "xdg-open" on PATH that writes down how it was started.
class UrlOpener : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  platform::LinuxPlatform platform;

  void SetUp() override {
    // The script records eight lines: argument count, first argument, the targets of descriptors 0
    // to 2, whether descriptor LEAK_FD is open, its process id, and its session id, which is field
    // 6 of the stat file.
    const fs::path opener = dir.path() / "xdg-open";
    testing::write_text(opener,
                        "#!/bin/sh\n"
                        "out=\"$(dirname \"$0\")/record\"\n"
                        "fd0=$(readlink /proc/$$/fd/0); fd1=$(readlink /proc/$$/fd/1)\n"
                        "fd2=$(readlink /proc/$$/fd/2)\n"
                        "if [ -e /proc/$$/fd/$LEAK_FD ]; then leak=yes; else leak=no; fi\n"
                        "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                        "printf '%s\\n' \"$#\" \"$1\" \"$fd0\" \"$fd1\" \"$fd2\" \"$leak\" "
                        "\"$$\" \"$sid\" > \"$out.tmp\"\n"
                        "mv \"$out.tmp\" \"$out\"\n");
    // The script must be executable to be found on PATH. Its folder goes in front of the saved
    // PATH, so it wins over an installed opener while the tools it calls are still found.
    fs::permissions(opener, fs::perms::owner_all);
    ::setenv("PATH", (dir.path().string() + ":" + saved_path).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }
};

TEST_F(UrlOpener, UrlIsOneArgumentAndTheOpenerIsDetached) {
  const int leak = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  // Below 3 the number would belong to a standard stream, which the opener has open anyway, and
  // the leak check would mean nothing.
  ASSERT_GE(leak, 3);
  ::setenv("LEAK_FD", std::to_string(leak).c_str(), 1);
  // The URL is full of characters a shell would split or expand, so it arrives whole only if no
  // shell interprets it on the way.
  const std::string url = "https://velmora.app/a?b=1&c=$(id);`id` 'x'";
  ASSERT_TRUE(platform.open_url(url));
  ::close(leak);

  ASSERT_TRUE(wait_for_file(dir.path() / "record"));
  const auto rec = lines_of(dir.path() / "record");
  ASSERT_EQ(rec.size(), 8u);
  EXPECT_EQ(rec[0], "1");
  EXPECT_EQ(rec[1], url);
  EXPECT_EQ(rec[2], "/dev/null");
  EXPECT_EQ(rec[3], "/dev/null");
  EXPECT_EQ(rec[4], "/dev/null");
  EXPECT_EQ(rec[5], "no");
  // A process whose id equals its session id leads that session; the next check makes sure it is
  // not the test's session.
  EXPECT_EQ(rec[6], rec[7]) << "runs as the leader of its own session";
  EXPECT_NE(rec[7], std::to_string(::getsid(0)));
}

TEST_F(UrlOpener, MissingOpenerIsTheSystemText) {
  ::setenv("PATH", dir.path().c_str(), 1);
  // PATH now holds only this folder, so removing the script leaves no opener to find, not even an
  // installed one.
  fs::remove(dir.path() / "xdg-open");
  auto opened = platform.open_url("https://velmora.app/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "No such file or directory");
}

TEST(StartDetached, RunsTheProgramWithItsArgumentsAndReportsStartFailures) {
  testing::TempDir dir;
  platform::LinuxPlatform platform;
  const fs::path out = dir.path() / "it's out";
  // After -c and the script, "sh" becomes $0, "a b'c" is $1 and the output path is $2. Spaces and
  // quotes in both show that arguments are passed on untouched.
  ASSERT_TRUE(platform.start_detached(
      "/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"", "sh", "a b'c",
                  out.string()}));
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(testing::read_file(out), "a b'c");

  // The failure has to come back from the call itself, not be lost in a child that exits on its
  // own.
  auto missing = platform.start_detached("/nonexistent/velmora-sh", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace velmora
