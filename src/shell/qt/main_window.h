// The one window of the application, holding the web view.
#pragma once
#include <QMainWindow>
#include <QWebEngineView>

#include "velmora/core/bridge.h"
#include "velmora/core/config.h"

namespace velmora::shell {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(const config::WindowConfig& config, QWebEnginePage* page, QWidget* parent = nullptr);

  QWebEngineView& view() { return *view_; }
  // Outer size (frame included) in physical pixels. GUI thread only.
  bridge::WindowSize outer_size() const;

 private:
  QWebEngineView* view_;
};

}  // namespace velmora::shell
