#include "shell_page.h"

#include <QTimer>
#include <QtDebug>

#include "url_scheme.h"

namespace velmora::shell {
namespace {

// What the desktop's opener takes; the opener service checks the address itself.
bool is_openable_link(const QUrl& url) {
  const QString scheme = url.scheme();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

// A page that exists only to catch the first address of a new-window request.
class NewWindowCatcher : public QWebEnginePage {
 public:
  NewWindowCatcher(QWebEngineProfile* profile, OpenExternal open_external, QObject* parent)
      : QWebEnginePage(profile, parent), open_external_(std::move(open_external)) {
    // A request that never navigates must not leave the page behind.
    QTimer::singleShot(30000, this, &QObject::deleteLater);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (!handled_) {
      handled_ = true;
      if (is_openable_link(url)) open_external_(url);
      deleteLater();
    }
    return false;
  }

 private:
  OpenExternal open_external_;
  bool handled_ = false;
};

}  // namespace

ShellPage::ShellPage(QWebEngineProfile* profile, OpenExternal open_external, QObject* parent)
    : QWebEnginePage(profile, parent), open_external_(std::move(open_external)) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          &ShellPage::on_permission_requested);
}

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  Q_UNUSED(type);
  const bool is_file = url.scheme() == QLatin1String("file");
  // Frames are governed by the page's frame-src policy; file drops and file links never
  // replace or enter the interface.
  if (!is_file && (!is_main_frame || is_own_origin(url))) return true;
  qInfo().noquote() << "navigation refused:" << url.toString();
  if (is_main_frame && is_openable_link(url)) open_external_(url);
  return false;
}

QWebEnginePage* ShellPage::createWindow(WebWindowType type) {
  Q_UNUSED(type);
  return new NewWindowCatcher(profile(), open_external_, this);
}

void ShellPage::on_permission_requested(const QUrl& origin, Feature feature) {
  bool wanted = false;
  switch (feature) {
    case MediaAudioCapture:
    case MediaVideoCapture:
    case MediaAudioVideoCapture:
    case DesktopVideoCapture:
    case DesktopAudioVideoCapture:
    case Notifications:
      wanted = true;
      break;
    default:
      break;
  }
  const bool grant = wanted && is_own_origin(origin);
  setFeaturePermission(origin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

}  // namespace velmora::shell
