// Downloads the page starts (a link with a download attribute, a blob the page saves): the
// browser writes them into a private staging folder while the user chooses where the file
// goes; they are shown with their progress in a small window of their own and moved into
// place once both are done.
#pragma once
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "save_dialog.h"
#include "velmora/cdp/session.h"
#include "velmora/cdp/workers.h"
#include "velmora/core/platform.h"


namespace velmora::shell {

// The downloads window, one row per download. It carries the program's name as its title, so
// it is never taken for a dialog.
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
  // Sends a command to the browser.
  using Send = std::function<void(std::string_view method, cdp::Json params)>;
  Downloads(platform::Platform& platform, SaveDialogs& dialogs, cdp::Workers& workers, Send send,
            std::function<std::filesystem::path()> staging_dir, QObject* parent = nullptr);
  ~Downloads() override;
  // GUI thread: Browser.downloadWillBegin and Browser.downloadProgress.
  void on_event(const std::string& method, const cdp::Json& params);
  // On quit: every running download is cancelled and its staged file removed.
  void discard();

 private:
  struct Job;
  void on_begin(const cdp::Json& params);
  void on_progress(const cdp::Json& params);
  void place_when_ready(const std::shared_ptr<Job>& job);
  void end(const std::shared_ptr<Job>& job, const QString& text, const QString& action = {});

  platform::Platform& platform_;
  SaveDialogs& dialogs_;
  cdp::Workers& workers_;
  Send send_;
  std::function<std::filesystem::path()> staging_dir_;
  std::unique_ptr<DownloadPanel> panel_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;  // by the browser's id
};

}  // namespace velmora::shell
