/*
 * Builds the main window around a web view with the download panel below it, and reports the
 * window's size in device pixels. The constructor lays out an empty view; set_page() must follow
 * to give it a page and to let that page switch full screen on and off.
 */
#include "main_window.h"

#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <cmath>

namespace velmora::shell {

MainWindow::MainWindow(const config::WindowConfig& config, QWidget* parent)
    : QMainWindow(parent), view_(new QWebEngineView), downloads_(new DownloadPanel) {
  setObjectName(QString::fromStdString(config.label));
  setWindowTitle(QString::fromStdString(config.title));
  resize(config.width, config.height);
  setMinimumSize(config.min_width, config.min_height);
  // Files dropped on the window must never replace the interface.
  setAcceptDrops(false);
  view_->setAcceptDrops(false);
  // The view and the panel were created without a parent; adding them to this widget's layout
  // hands their ownership to the window.
  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  layout->addWidget(downloads_);
  setCentralWidget(content);
}

void MainWindow::set_page(QWebEnginePage* page) {
  view_->setPage(page);
  connect(page, &QWebEnginePage::fullScreenRequested, this,
          [this](QWebEngineFullScreenRequest request) {
            // The request is accepted in both directions, then the window follows it.
            request.accept();
            if (request.toggleOn())
              showFullScreen();
            else
              showNormal();
          });
}

bridge::WindowSize MainWindow::outer_size() const {
  // The size includes the window frame and is in logical pixels; the ratio converts it, so 1000 by
  // 700 at 1.5 gives 1500 by 1050.
  const QSize size = frameGeometry().size();
  const double ratio = devicePixelRatioF();
  return {static_cast<unsigned>(std::lround(size.width() * ratio)),
          static_cast<unsigned>(std::lround(size.height() * ratio))};
}

}  // namespace velmora::shell
