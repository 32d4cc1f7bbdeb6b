#include "velmora/shell/shell.h"

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QThreadPool>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "bridge_object.h"
#include "velmora/cdp/commands.h"
#include "downloads.h"
#include "gui_thread.h"
#include "injected_scripts.h"
#include "linux_platform.h"
#include "main_window.h"
#include "quit_signals.h"
#include "save_dialog.h"
#include "scheme_handler.h"
#include "shell_page.h"
#include "single_instance.h"
#include "tray.h"
#include "url_scheme.h"
#include "velmora/core/services.h"
#include "velmora/core/store_file.h"
#include "velmora/shell/start_trace.h"
#include "window_lifecycle.h"

// The shell is a static library: its resources register only when asked to.
static void init_shell_resources() {
  Q_INIT_RESOURCE(scripts);
  Q_INIT_RESOURCE(icons);
}

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;

// The remote-debugging port exists only in test builds, and only on loopback.
void apply_debugging_switch() {
#ifdef VELMORA_DEVTOOLS
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("VELMORA_DEVTOOLS_PORT", &ok);
  if (ok && port > 0 && port < 65536)
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(port));
#else
  qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  QList<QByteArray> kept;
  for (const QByteArray& flag : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' '))
    if (!flag.startsWith("--remote-debugging")) kept.append(flag);
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", kept.join(' '));
#endif
}

QIcon bundle_icon() {
  QIcon icon;
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png"}) {
    const QString path = QStringLiteral(":/velmora/icons/") + QLatin1String(name);
    if (QFileInfo::exists(path)) icon.addFile(path);
  }
  return icon;
}

}  // namespace

struct Shell::Impl {
  Impl(int& argc, char** argv, const config::Config& cfg, const assets::Table& table)
      : config(cfg), assets(table), qt_argv{argc > 0 ? argv[0] : nullptr, nullptr} {
    for (int i = 1; i < argc; ++i) launch_args.append(QString::fromLocal8Bit(argv[i]));
    init_shell_resources();
    register_url_scheme();  // before the application object, or Chromium never learns it
    apply_debugging_switch();
    // The host takes no command line; nothing from it reaches Qt or Chromium.
    app = std::make_unique<QApplication>(qt_argc, qt_argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QString::fromStdString(config.app_id));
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
    // Update downloads may hold a worker for minutes; keep room for everything else.
    workers.setMaxThreadCount(16);
    quit_on_termination_signals(app.get());
  }

  ~Impl() {
    tray.reset();
    tray_menu.reset();
    instance.reset();
    downloads.reset();
    channel.reset();
    window.reset();
    bridge.reset();
    page.reset();
    profile.reset();
    handler.reset();
  }

  Result<bridge::WindowSize> window_size() {
    using R = Result<bridge::WindowSize>;
    return on_gui_thread(
        [&]() -> R {
          if (!window) return err("main window not found");
          return window->outer_size();
        },
        R(err("window closed")));
  }

  QString window_label() const { return QString::fromStdString(config.window.label); }

  // Addresses the window must not show go to the desktop's opener, like a clicked link.
  void open_external(const QUrl& url) {
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    workers.start([this, text] {
      if (auto opened = services::open_url(ctx, text); !opened)
        qWarning().noquote() << "open failed:" << QString::fromStdString(text)
                             << QString::fromStdString(opened.error());
    });
  }

  const config::Config& config;
  const assets::Table& assets;
  int qt_argc = 1;
  char* qt_argv[2];
  std::unique_ptr<QApplication> app;
  platform::LinuxPlatform platform;
  store::StoreFile store{platform};
  bridge::Context ctx{config, platform, store};
  QThreadPool workers;
  SaveDialogs dialogs;
  std::unique_ptr<Downloads> downloads;
  std::vector<InjectedScript> scripts;
  std::unique_ptr<AssetSchemeHandler> handler;
  std::unique_ptr<QWebEngineProfile> profile;
  std::unique_ptr<ShellPage> page;
  std::unique_ptr<BridgeObject> bridge;
  std::unique_ptr<QWebChannel> channel;
  std::unique_ptr<MainWindow> window;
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
  d.instance = std::make_unique<SingleInstance>(QString::fromStdString(d.config.app_id),
                                                [&d] { show_main_window(d.window_label()); });
  return d.instance->claim(QDir::currentPath(), d.launch_args) != SingleInstance::Role::forwarded;
}

Result<void> Shell::register_services() {
  auto& d = *impl_;
  d.scripts = injected_scripts();
  if (d.scripts.empty()) return err("injected page scripts missing from the build");

  assets::ServeOptions options;
  options.base_csp = d.config.csp;
  options.injected_script_hashes = script_hashes(d.scripts);
  options.debug_log = [](std::string_view missing, std::string_view next) {
    qDebug().noquote() << "asset" << QString::fromUtf8(missing.data(), missing.size())
                       << "missing, trying" << QString::fromUtf8(next.data(), next.size());
  };
  d.handler = std::make_unique<AssetSchemeHandler>(d.assets, std::move(options));

  // A named profile keeps local storage and IndexedDB (the session and the device keys)
  // across restarts, in the application's own data folder.
  auto data_dir = d.platform.app_data_dir();
  if (data_dir) {
    const QString root = QString::fromStdString((*data_dir / "Velmora Ostra" / "webview").string());
    d.profile = std::make_unique<QWebEngineProfile>(QStringLiteral("ostra"));
    d.profile->setPersistentStoragePath(root);
    d.profile->setCachePath(root + QStringLiteral("/cache"));
  } else {
    qWarning().noquote() << QString::fromStdString(data_dir.error())
                         << "- web storage will not outlive this run";
    d.profile = std::make_unique<QWebEngineProfile>();
  }
  trace_start("profile");
  d.profile->installUrlSchemeHandler(kScheme, d.handler.get());
  install_scripts(*d.profile->scripts(), d.scripts);

  auto* settings = d.profile->settings();
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  return {};
}

Result<void> Shell::create_main_window() {
  auto& d = *impl_;
  if (!d.profile) return err("services not registered");
  d.page =
      std::make_unique<ShellPage>(d.profile.get(), [&d](const QUrl& url) { d.open_external(url); });
  // Until the page paints, the window shows the page's own background instead of white.
  d.page->setBackgroundColor(QColor(0x0b, 0x11, 0x20));
  trace_start("page");
  d.bridge = std::make_unique<BridgeObject>(
      d.ctx, [&d] { return d.window_size(); }, d.workers, *d.page);
  d.channel = std::make_unique<QWebChannel>();
  d.channel->registerObject(QStringLiteral("velmoraBridge"), d.bridge.get());
  d.page->setWebChannel(d.channel.get());

  // The start page loads before the window is built: the web engine starts its page process
  // and the navigation while the widgets are made.
  QObject::connect(d.page.get(), &QWebEnginePage::loadStarted, [] { trace_start("load-started"); });
  QObject::connect(d.page.get(), &QWebEnginePage::loadFinished,
                   [] { trace_start("load-finished"); });
  d.page->load(page_url(QString::fromStdString(d.config.window.start_page)));
  trace_start("load-requested");

  d.window = std::make_unique<MainWindow>(d.config.window);
  d.window->set_page(d.page.get());
  d.downloads =
      std::make_unique<Downloads>(d.platform, d.dialogs, d.workers, d.window->downloads());
  d.downloads->attach(*d.profile);
  d.window->show();
  trace_start("window-shown");
  return {};
}

Result<void> Shell::setup() {
  auto& d = *impl_;
  QWidget* main = find_main_window(d.window_label());
  if (main == nullptr) return err("main window not found");

  d.tray_menu = create_tray_menu({
      .show = [&d] { show_main_window(d.window_label()); },
      .quit = [] { quit_application(); },
  });

  // A missing icon is not worth failing the start for.
  const QIcon icon = bundle_icon();
  if (!icon.isNull()) {
    QApplication::setWindowIcon(icon);
    main->setWindowIcon(icon);
  }

  // Many Linux desktops have no notification area: the program then runs without one
  // rather than refusing to start, and still ends by closing its window.
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    qWarning().noquote() << "tray unavailable: no system tray on this desktop";
  d.tray = create_tray_icon(QApplication::windowIcon(), *d.tray_menu,
                            [&d] { show_main_window(d.window_label()); });
  return {};
}

int Shell::run() {
  auto& d = *impl_;
  QTimer::singleShot(0, [] { trace_start("event-loop"); });
  const int code = QApplication::exec();
  // The next start must find no guard of ours, even if leaving below is cut short.
  if (d.instance) d.instance->release();
  d.tray.reset();
  // Bridge calls still running may wait on the GUI thread; answer them (refusing new GUI
  // work) for a short while, then leave without waiting for network calls to time out.
  set_gui_closing();
  d.dialogs.close_all();
  d.workers.clear();
  QDeadlineTimer deadline(3000);
  while (!d.workers.waitForDone(20)) {
    QCoreApplication::processEvents();
    if (deadline.hasExpired()) {
      std::fflush(nullptr);
      std::_Exit(code);
    }
  }
  return code;
}

}  // namespace velmora::shell
