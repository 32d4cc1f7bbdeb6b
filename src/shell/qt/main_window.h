// The one window of the application, holding the web view and the downloads strip.
#pragma once
#include <QMainWindow>
#include <QWebEngineView>

#include "downloads.h"
#include "velmora/core/bridge.h"
#include "velmora/core/config.h"

namespace velmora::shell {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(const config::WindowConfig& config, QWidget* parent = nullptr);

  QWebEngineView& view() { return *view_; }
  DownloadPanel& downloads() { return *downloads_; }
  void set_page(QWebEnginePage* page);
  // Outer size (frame included) in physical pixels. GUI thread only.
  bridge::WindowSize outer_size() const;

 private:
  QWebEngineView* view_;
  DownloadPanel* downloads_;
};

}  // namespace velmora::shell
