// The main window's page: keeps the window on the shell's own origin, sends other
// addresses to the desktop's opener (the user's browser), and answers the page's
// permission requests.
#pragma once
#include <QWebEnginePage>
#include <functional>

namespace velmora::shell {

using OpenExternal = std::function<void(const QUrl&)>;

class ShellPage : public QWebEnginePage {
  Q_OBJECT
 public:
  ShellPage(QWebEngineProfile* profile, OpenExternal open_external, QObject* parent = nullptr);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  // window.open and target="_blank": the address goes to the browser, no window opens.
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  void on_permission_requested(const QUrl& origin, Feature feature);
  OpenExternal open_external_;
};

}  // namespace velmora::shell
