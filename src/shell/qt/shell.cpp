#include "velmora/shell/shell.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <QtDebug>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

#include "browser_process.h"
#include "downloads.h"
#include "gui_thread.h"
#include "linux_platform.h"
#include "quit_signals.h"
#include "save_dialog.h"
#include "single_instance.h"
#include "tray.h"
#include "velmora/cdp/asset_responder.h"
#include "velmora/cdp/browser_args.h"
#include "velmora/cdp/origin.h"
#include "velmora/cdp/page_bridge.h"
#include "velmora/cdp/session.h"
#include "velmora/cdp/workers.h"
#include "velmora/core/services.h"
#include "velmora/core/store_file.h"
#include "velmora/shell/start_trace.h"
#include "window_lifecycle.h"

// The shell is a static library: its resources register only when asked to.
static void init_shell_resources() { Q_INIT_RESOURCE(icons); }

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using cdp::Json;

QIcon bundle_icon() {
  QIcon icon;
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png"}) {
    const QString path = QStringLiteral(":/velmora/icons/") + QLatin1String(name);
    if (QFileInfo::exists(path)) icon.addFile(path);
  }
  return icon;
}

// The remote-debugging port and extra browser switches exist only in test builds.
int debugging_port() {
#ifdef VELMORA_DEVTOOLS
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("VELMORA_DEVTOOLS_PORT", &ok);
  if (ok && port > 0 && port < 65536) return port;
#endif
  return 0;
}

std::vector<std::string> test_switches() {
  std::vector<std::string> out;
#ifdef VELMORA_DEVTOOLS
  for (const QString& flag :
       qEnvironmentVariable("VELMORA_CHROMIUM_FLAGS").split(QLatin1Char(' '), Qt::SkipEmptyParts))
    out.push_back(flag.toStdString());
#endif
  return out;
}

// What the desktop's opener takes; the opener service checks the address itself.
bool is_openable(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://") ||
         url.starts_with("mailto:") || url.starts_with("tel:");
}

// Posts `fn` to the event loop (from the pipe's thread or a worker).
template <class F>
void post(F&& fn) {
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::forward<F>(fn), Qt::QueuedConnection);
}

}  // namespace

struct Shell::Impl {
  Impl(int& argc, char** argv, const config::Config& cfg, const assets::Table& table)
      : config(cfg), assets(table), qt_argv{argc > 0 ? argv[0] : nullptr, nullptr} {
    for (int i = 1; i < argc; ++i) launch_args.append(QString::fromLocal8Bit(argv[i]));
    init_shell_resources();
    // The host takes no command line; nothing from it reaches Qt or the browser.
    app = std::make_unique<QApplication>(qt_argc, qt_argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QString::fromStdString(config.app_id));
    // Only the browser's window closing (or the tray's quit) ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    platform.set_shell_hooks({
        .save_dialog = [this](const std::string& name) { return dialogs.ask_and_wait(name); },
        // A timer of the event loop, not a thread: nothing waits on objects that may be
        // gone by then, and a loop that has already ended simply never fires it.
        .request_exit =
            [](int code, std::chrono::milliseconds delay) {
              if (auto* a = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    a,
                    [a, code, delay] {
                      QTimer::singleShot(delay, a, [code] { QCoreApplication::exit(code); });
                    },
                    Qt::QueuedConnection);
            },
    });
    quit_on_termination_signals(app.get());
  }

  ~Impl() {
    tray.reset();
    tray_menu.reset();
    instance.reset();
    downloads.reset();
  }

  // Sends a command and waits for its reply (never on the pipe's thread).
  Result<Json> call_and_wait(std::string_view method, Json params, std::string_view session_id = {},
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!session) return err("browser not started");
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    session->call(method, std::move(params), session_id,
                  [promise](Result<Json> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(limit) != std::future_status::ready) return err("browser not answering");
    return future.get();
  }

  Result<long long> window_id() {
    auto window = call_and_wait("Browser.getWindowForTarget", {{"targetId", main_target()}});
    if (!window) return err("main window not found");
    return window->value("windowId", 0LL);
  }

  Result<bridge::WindowSize> window_size() {
    auto id = window_id();
    if (!id) return std::unexpected(id.error());
    auto bounds = call_and_wait("Browser.getWindowBounds", {{"windowId", *id}});
    if (!bounds) return err("main window not found");
    const Json& b = (*bounds)["bounds"];
    return bridge::WindowSize{b.value("width", 0u), b.value("height", 0u)};
  }

  // Shows, unminimises and raises the browser's window and gives it focus.
  void show_window() {
    workers.fast.run([this] {
      if (auto id = window_id())
        call_and_wait("Browser.setWindowBounds",
                      {{"windowId", *id}, {"bounds", {{"windowState", "normal"}}}});
      session->call("Target.activateTarget", {{"targetId", main_target()}});
    });
  }

  // Addresses the window must not show go to the desktop's opener, like a clicked link.
  void open_external(std::string url) {
    if (!is_openable(url) || cdp::is_own_origin(url)) return;
    workers.fast.run([this, url] {
      if (auto opened = services::open_url(ctx, url); !opened)
        std::fprintf(stderr, "open failed: %s %s\n", url.c_str(), opened.error().c_str());
    });
  }

  std::string main_target() {
    std::lock_guard lock(mutex);
    return main_target_;
  }
  std::string main_session() {
    std::lock_guard lock(mutex);
    return main_session_;
  }

  // ---- events of the browser, on the pipe's thread ----

  void on_event(const cdp::Event& e) {
    if (bridge && bridge->handle(e)) return;
    if (e.method == "Fetch.requestPaused") return on_request(e);
    if (e.method == "Target.attachedToTarget") return on_attached(e);
    if (e.method == "Page.domContentEventFired" && e.session_id == main_session())
      return grant_permissions();
    if (e.method == "Browser.downloadWillBegin" || e.method == "Browser.downloadProgress") {
      post([this, e] {
        if (downloads) downloads->on_event(e.method, e.params);
      });
      return;
    }
  }

  void on_attached(const cdp::Event& e) {
    const std::string session_id = e.params.value("sessionId", std::string());
    const Json& info = e.params.value("targetInfo", Json::object());
    const std::string type = info.value("type", std::string());
    const std::string target = info.value("targetId", std::string());
    bool first_page = false;
    if (type == "page") {
      std::lock_guard lock(mutex);
      if (main_session_.empty()) {
        main_session_ = session_id;
        main_target_ = target;
        first_page = true;
      }
    }
    if (first_page) return prepare_main(session_id);
    if (type == "page") {
      // A new window: its address goes to the user's browser, the window itself closes.
      const std::string url = info.value("url", std::string());
      if (is_openable(url) && !cdp::is_own_origin(url)) {
        open_external(url);
        session->call("Target.closeTarget", {{"targetId", target}});
        return;
      }
      session->call("Fetch.enable",
                    {{"patterns", Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}}})}},
                    session_id);
    }
    session->call("Runtime.runIfWaitingForDebugger", Json::object(), session_id);
  }

  // Our origin gets what the app uses, in one call: the protocol grants the listed
  // permissions and denies every other one of that origin, so grants sent one by one would
  // each undo the one before. The browser keeps grants only once a document of the origin
  // exists: sent on each load of the app window.
  void grant_permissions() {
    session->call("Browser.grantPermissions",
                  {{"origin", std::string(cdp::kOrigin)},
                   {"permissions", {"audioCapture", "videoCapture", "notifications",
                                    "displayCapture", "clipboardSanitizedWrite"}}},
                  {}, [](Result<Json> r) {
                    if (!r) std::fprintf(stderr, "permissions not granted: %s\n", r.error().c_str());
                  });
  }

  // Every other origin (a frame, a page the window never keeps) is denied everything, so
  // the browser never asks the user on its behalf; our origin's own grants take precedence.
  void deny_other_origins() {
    session->call("Browser.grantPermissions", {{"permissions", Json::array()}}, {},
                  [](Result<Json> r) {
                    if (!r) std::fprintf(stderr, "permissions not denied: %s\n", r.error().c_str());
                  });
  }

  void prepare_main(const std::string& session_id) {
    bridge->prepare(session_id, [this, session_id] { load_main(session_id); });
  }

  void load_main(const std::string& session_id) {
    // Our origin from the asset table; every other document request is looked at so that
    // the app window never leaves our origin.
    Json patterns = cdp::fetch_patterns();
    patterns["patterns"].push_back({{"urlPattern", "*"}, {"resourceType", "Document"}});
    session->call("Fetch.enable", patterns, session_id);
    session->call("Page.enable", Json::object(), session_id);
    session->call("Runtime.runIfWaitingForDebugger", Json::object(), session_id);
    trace_start("page");
    session->call("Page.navigate", {{"url", cdp::page_url(config.window.start_page)}}, session_id,
                  [](Result<Json> r) {
                    trace_start("load-requested");
                    if (!r) std::fprintf(stderr, "start page failed: %s\n", r.error().c_str());
                  });
  }

  void on_request(const cdp::Event& e) {
    const std::string request_id = e.params.value("requestId", std::string());
    const Json& request = e.params.value("request", Json::object());
    const std::string url = request.value("url", std::string());
    const std::string method = request.value("method", std::string("GET"));
    const bool document = e.params.value("resourceType", std::string()) == "Document";
    const bool main = e.session_id == main_session();
    if (main && cdp::is_own_origin(url)) {
      // Decompressing may take a while for the larger files: not on the pipe's thread.
      workers.fast.run([this, request_id, url, method, sid = e.session_id] {
        Json answer = cdp::answer_request(assets, serve_options, url, method);
        answer["requestId"] = request_id;
        session->call("Fetch.fulfillRequest", std::move(answer), sid);
      });
      return;
    }
    const bool main_frame = e.params.value("frameId", std::string()) == main_target();
    if (document && (!main || main_frame)) {
      std::fprintf(stderr, "navigation refused: %s\n", url.c_str());
      session->call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}},
                    e.session_id);
      open_external(url);
      if (!main) session->call("Target.closeTarget", {{"targetId", e.params.value("frameId", "")}});
      return;
    }
    // Frames of other origins are governed by the page's frame-src policy.
    session->call("Fetch.continueRequest", {{"requestId", request_id}}, e.session_id);
  }

  void on_browser_closed() {
    post([this] {
      if (quitting) return;
      const std::string how = browser ? browser->stop(std::chrono::seconds(3)) : "ended";
      const bool clean = how == "exited with 0";
      if (clean) {
        QCoreApplication::exit(0);
        return;
      }
      std::fprintf(stderr, "Chromium ended unexpectedly (%s); Velmora closes\n", how.c_str());
      QCoreApplication::exit(1);
    });
  }

  Result<void> start_browser() {
    auto program = find_browser();
    if (!program) return std::unexpected(program.error());
    auto data_dir = platform.app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    const fs::path profile = *data_dir / "Velmora Ostra" / "browser";
    std::error_code ec;
    fs::create_directories(profile / "Default", ec);
    // The browser's own temporary files (its socket path must stay short) in a private folder
    // of the system's, apart from the host's staged files.
    auto tmp = platform.create_unique_private_dir("/tmp", "velmora-browser-");
    if (!tmp) return std::unexpected(tmp.error());
    browser_tmp = *tmp;
    fs::permissions(profile, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (!fs::exists(profile / "Default" / "Preferences")) {
      std::ofstream(profile / "Default" / "Preferences") << cdp::initial_preferences();
    }
    // Downloads are written there too, while the user chooses where they go.
    if (fs::create_directory(browser_tmp / "downloads", ec)) download_dir = browser_tmp / "downloads";

    cdp::BrowserOptions options;
    options.profile = profile;
    options.window_class = config.app_id;
    options.width = static_cast<int>(config.window.width);
    options.height = static_cast<int>(config.window.height);
    options.debugging_port = debugging_port();
    options.extra = test_switches();
    const std::string_view service = config.service_origin;
    options.service_on_loopback = service.starts_with("http://127.0.0.1") ||
                                  service.starts_with("http://localhost") ||
                                  service.starts_with("http://[::1]");
    std::unique_ptr<cdp::Pipe> pipe;
    // The browser's own temporary files stay in its profile.
    // Nothing of ours needs the session bus in the browser (notifications and secrets go
    // through the host), and a bus that goes away must not take the browser with it.
    auto started = BrowserProcess::start(
        *program, cdp::browser_args(options),
        {"TMPDIR=" + browser_tmp.string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"}, pipe);
    if (!started) return std::unexpected(started.error());
    browser = std::move(*started);
    trace_start("browser-started");
    session = std::make_unique<cdp::Session>(std::move(pipe));
    bridge = std::make_unique<cdp::PageBridge>(
        *session, ctx, [this] { return window_size(); }, workers);
    session->on_event([this](const cdp::Event& e) { on_event(e); });
    session->on_closed([this](const std::string&) { on_browser_closed(); });
    session->start();

    if (!download_dir.empty())
      session->call("Browser.setDownloadBehavior", {{"behavior", "allowAndName"},
                                                    {"downloadPath", download_dir.string()},
                                                    {"eventsEnabled", true}});
    deny_other_origins();
    grant_permissions();
    session->call("Target.setAutoAttach",
                  {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    return {};
  }

  const config::Config& config;
  const assets::Table& assets;
  int qt_argc = 1;
  char* qt_argv[2];
  std::unique_ptr<QApplication> app;
  platform::LinuxPlatform platform;
  store::StoreFile store{platform};
  bridge::Context ctx{config, platform, store};
  cdp::Workers workers;
  SaveDialogs dialogs{[this] { return platform.downloads_dir(); }};
  assets::ServeOptions serve_options;
  fs::path download_dir;
  fs::path browser_tmp;
  std::unique_ptr<BrowserProcess> browser;
  std::unique_ptr<cdp::Session> session;
  std::unique_ptr<cdp::PageBridge> bridge;
  std::unique_ptr<Downloads> downloads;
  std::mutex mutex;
  std::string main_session_, main_target_;
  std::atomic<bool> quitting{false};
  QStringList launch_args;
  std::unique_ptr<SingleInstance> instance;
  std::unique_ptr<QMenu> tray_menu;
  std::unique_ptr<QSystemTrayIcon> tray;
};

Shell::Shell(int& argc, char** argv, const config::Config& config, const assets::Table& assets)
    : impl_(std::make_unique<Impl>(argc, argv, config, assets)) {}

Shell::~Shell() = default;

bool Shell::claim_single_instance() {
  auto& d = *impl_;
  d.instance =
      std::make_unique<SingleInstance>(QString::fromStdString(d.config.app_id), [&d] { d.show_window(); });
  return d.instance->claim(QDir::currentPath(), d.launch_args) != SingleInstance::Role::forwarded;
}

Result<void> Shell::register_services() {
  auto& d = *impl_;
  d.serve_options.base_csp = d.config.csp;
  d.serve_options.policy_meta = false;
  d.downloads = std::make_unique<Downloads>(
      d.platform, d.dialogs, d.workers,
      [&d](std::string_view method, Json params) { d.session->call(method, std::move(params)); },
      [&d] { return d.download_dir; });
  return {};
}

Result<void> Shell::create_main_window() {
  auto started = impl_->start_browser();
  if (started) trace_start("window-shown");
  return started;
}

Result<void> Shell::setup() {
  auto& d = *impl_;
  d.tray_menu = create_tray_menu({
      .show = [&d] { d.show_window(); },
      .quit = [] { quit_application(); },
  });

  // A missing icon is not worth failing the start for.
  const QIcon icon = bundle_icon();
  if (!icon.isNull()) QApplication::setWindowIcon(icon);

  // Many Linux desktops have no notification area: the program then runs without one
  // rather than refusing to start, and still ends by closing its window.
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    qWarning().noquote() << "tray unavailable: no system tray on this desktop";
  d.tray = create_tray_icon(QApplication::windowIcon(), *d.tray_menu, [&d] { d.show_window(); });
  return {};
}

int Shell::run() {
  auto& d = *impl_;
  QTimer::singleShot(0, [] { trace_start("event-loop"); });
  const int code = QApplication::exec();
  d.quitting = true;
  // The next start must find no guard of ours, even if leaving below is cut short.
  if (d.instance) d.instance->release();
  d.tray.reset();
  // Bridge calls still running may wait on the GUI thread; answer them (refusing new GUI
  // work) while the browser closes its window, then leave without waiting for network calls
  // to time out.
  set_gui_closing();
  d.dialogs.close_all();
  if (d.downloads) d.downloads->discard();
  // Files still being put in place finish or are rolled back before their staged copies go
  // (downloads are staged in the browser's folder), and the user hears what became of them.
  if (const auto writes = d.platform.settle_writes(std::chrono::seconds(3)); !writes.empty()) {
    const std::string text = writes.describe();
    std::fprintf(stderr, "%s\n", text.c_str());
    if (auto shown = d.platform.notify("Velmora", text); !shown)
      std::fprintf(stderr, "notification failed: %s\n", shown.error().c_str());
  }
  if (d.session) {
    d.session->call("Browser.close");
    if (d.browser) d.browser->stop(std::chrono::seconds(5));
    d.session->close();
  }
  std::error_code ignored;
  if (!d.download_dir.empty()) fs::remove_all(d.download_dir, ignored);
  if (!d.browser_tmp.empty()) fs::remove_all(d.browser_tmp, ignored);
  if (!d.workers.stop(std::chrono::seconds(3))) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace velmora::shell
