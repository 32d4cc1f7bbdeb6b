// Downloads the page starts (a link with a download attribute, a blob the page saves):
// written into a private staging folder while the user chooses where the file goes, shown
// with their progress at the bottom of the window, and moved into place once both are done.
#pragma once
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include "save_dialog.h"
#include "velmora/core/platform.h"

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace velmora::shell {

// The strip at the bottom of the main window with one row per download.
class DownloadPanel : public QWidget {
  Q_OBJECT
 public:
  explicit DownloadPanel(QWidget* parent = nullptr);

  class Row;
  Row* add_row();
};

class DownloadPanel::Row : public QWidget {
  Q_OBJECT
 public:
  explicit Row(QWidget* parent);
  // Running: the text and the progress (total 0: unknown) with a cancel button.
  void show_progress(const QString& text, qint64 received, qint64 total);
  // Ended: the text and, when given, one action next to the close button.
  void show_result(const QString& text, const QString& action = {});

 signals:
  void cancel_requested();
  void action_requested();

 private:
  QLabel* text_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QPushButton* action_;
  QPushButton* close_;
};

class Downloads : public QObject {
  Q_OBJECT
 public:
  Downloads(platform::Platform& platform, SaveDialogs& dialogs, QThreadPool& workers,
            DownloadPanel& panel, QObject* parent = nullptr);
  void attach(QWebEngineProfile& profile);

 private:
  struct Job;
  void on_requested(QWebEngineDownloadRequest* request);
  void place_when_ready(const std::shared_ptr<Job>& job);
  void end(const std::shared_ptr<Job>& job, const QString& text, const QString& action = {});

  platform::Platform& platform_;
  SaveDialogs& dialogs_;
  QThreadPool& workers_;
  DownloadPanel& panel_;
};

}  // namespace velmora::shell
