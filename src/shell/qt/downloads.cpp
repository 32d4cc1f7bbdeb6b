#include "downloads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QtDebug>
#include <filesystem>
#include <memory>
#include <optional>

#include "linux_files.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;

QString percent_text(qint64 received, qint64 total) {
  if (total <= 0) return QString();
  return QStringLiteral(" — %%1").arg(received * 100 / total);
}

}  // namespace

DownloadPanel::DownloadPanel(QWidget* parent) : QWidget(parent) {
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(8, 4, 8, 4);
  rows->setSpacing(2);
  setVisible(false);
}

DownloadPanel::Row* DownloadPanel::add_row() {
  auto* row = new Row(this);
  layout()->addWidget(row);
  setVisible(true);
  connect(row, &QObject::destroyed, this, [this] {
    // The row is still counted while it is being destroyed.
    if (layout()->count() <= 1) setVisible(false);
  });
  return row;
}

DownloadPanel::Row::Row(QWidget* parent)
    : QWidget(parent),
      text_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("İptal"), this)),
      action_(new QPushButton(this)),
      close_(new QPushButton(QStringLiteral("Kapat"), this)) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progress_->setMaximumWidth(240);
  line->addWidget(text_, 1);
  line->addWidget(progress_);
  line->addWidget(cancel_);
  line->addWidget(action_);
  line->addWidget(close_);
  action_->hide();
  close_->hide();
  connect(cancel_, &QPushButton::clicked, this, &Row::cancel_requested);
  connect(action_, &QPushButton::clicked, this, &Row::action_requested);
  connect(close_, &QPushButton::clicked, this, &QObject::deleteLater);
}

void DownloadPanel::Row::show_progress(const QString& text, qint64 received, qint64 total) {
  text_->setText(text + percent_text(received, total));
  if (total > 0) {
    progress_->setRange(0, 1000);
    progress_->setValue(static_cast<int>(received * 1000 / total));
  } else {
    progress_->setRange(0, 0);  // busy: the size is not known
  }
}

void DownloadPanel::Row::show_result(const QString& text, const QString& action) {
  text_->setText(text);
  progress_->hide();
  cancel_->hide();
  action_->setVisible(!action.isEmpty());
  action_->setText(action);
  close_->show();
}

// One download: where Chromium writes it, where the user wants it, and how far both are.
struct Downloads::Job {
  QPointer<QWebEngineDownloadRequest> request;
  QPointer<DownloadPanel::Row> row;
  QPointer<QFileDialog> dialog;
  QString name;
  fs::path staging;                  // private folder of this download
  std::optional<fs::path> target;    // chosen by the user
  std::optional<fs::path> saved_at;  // where it ended up
  bool downloaded = false;
  bool ended = false;
};

Downloads::Downloads(platform::Platform& platform, SaveDialogs& dialogs, QThreadPool& workers,
                     DownloadPanel& panel, QObject* parent)
    : QObject(parent), platform_(platform), dialogs_(dialogs), workers_(workers), panel_(panel) {}

void Downloads::attach(QWebEngineProfile& profile) {
  // Must run during the signal: a request nobody accepts there is cancelled.
  connect(&profile, &QWebEngineProfile::downloadRequested, this, &Downloads::on_requested,
          Qt::DirectConnection);
}

void Downloads::end(const std::shared_ptr<Job>& job, const QString& text, const QString& action) {
  if (job->ended) return;
  job->ended = true;
  if (job->dialog) job->dialog->reject();
  if (job->request && !job->request->isFinished()) job->request->cancel();
  if (job->row) job->row->show_result(text, action);
  std::error_code ignored;
  if (!job->staging.empty()) fs::remove_all(job->staging, ignored);
}

void Downloads::on_requested(QWebEngineDownloadRequest* request) {
  auto job = std::make_shared<Job>();
  job->request = request;
  job->name = QFileInfo(request->downloadFileName()).fileName();
  if (job->name.isEmpty()) job->name = QStringLiteral("download.bin");
  job->row = panel_.add_row();

  auto staging = platform_.create_unique_private_dir(platform_.temp_dir(), "velmora-download-");
  if (!staging) {
    job->ended = true;
    job->row->show_result(QStringLiteral("İndirme başarısız: %1 (%2)")
                              .arg(job->name, QString::fromStdString(staging.error())));
    return;  // not accepted: Chromium drops it
  }
  job->staging = *staging;
  request->setDownloadDirectory(QString::fromStdString(job->staging.string()));
  request->setDownloadFileName(job->name);
  request->accept();

  auto progress = [job] {
    if (job->ended || !job->request || !job->row) return;
    job->row->show_progress(QStringLiteral("İndiriliyor: %1").arg(job->name),
                            job->request->receivedBytes(), job->request->totalBytes());
  };
  progress();
  connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, progress);
  connect(request, &QWebEngineDownloadRequest::totalBytesChanged, this, progress);
  connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, job] {
    if (job->ended || !job->request || !job->request->isFinished()) return;
    if (job->request->state() != QWebEngineDownloadRequest::DownloadCompleted) {
      const QString reason = job->request->interruptReasonString();
      qWarning().noquote() << "download failed:" << job->name << reason;
      end(job, QStringLiteral("İndirme başarısız: %1 (%2)").arg(job->name, reason));
      return;
    }
    job->downloaded = true;
    place_when_ready(job);
  });
  connect(job->row, &DownloadPanel::Row::cancel_requested, this, [this, job] {
    qInfo().noquote() << "download cancelled:" << job->name;
    end(job, QStringLiteral("İndirme iptal edildi: %1").arg(job->name));
  });
  connect(job->row, &DownloadPanel::Row::action_requested, this, [this, job] {
    if (!job->saved_at) return;
    workers_.start([this, path = *job->saved_at] {
      if (auto shown = platform_.reveal_in_folder(path); !shown)
        qWarning().noquote() << "reveal failed:" << QString::fromStdString(shown.error());
    });
  });

  job->dialog = dialogs_.ask(job->name, [this, job](SaveAnswer answer) {
    job->dialog = nullptr;
    if (job->ended) return;
    if (!answer || !answer->has_value()) {
      qInfo().noquote() << "download cancelled:" << job->name;
      end(job, QStringLiteral("İndirme iptal edildi: %1").arg(job->name));
      return;
    }
    job->target = **answer;
    place_when_ready(job);
  });
}

// Once the download is complete and the user has chosen, the file moves into place on a
// worker (across file systems that is a copy).
void Downloads::place_when_ready(const std::shared_ptr<Job>& job) {
  if (job->ended || !job->downloaded || !job->target || !job->request) return;
  if (job->row) job->row->show_progress(QStringLiteral("Kaydediliyor: %1").arg(job->name), 0, 0);
  const fs::path staged = fs::path(
      QFile::encodeName(
          QDir(job->request->downloadDirectory()).filePath(job->request->downloadFileName()))
          .toStdString());
  QPointer<Downloads> self(this);
  workers_.start([self, job, staged, target = *job->target] {
    auto placed = platform::files::place(staged, target, {.mode = 0666});
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, job, target, placed] {
          if (!self) return;
          const QString shown = QFile::decodeName(QByteArray::fromStdString(target.string()));
          if (!placed) {
            qWarning().noquote() << "download failed:" << shown
                                 << QString::fromStdString(placed.error());
            self->end(job, QStringLiteral("İndirme kaydedilemedi: %1 (%2)")
                               .arg(job->name, QString::fromStdString(placed.error())));
            return;
          }
          qInfo().noquote() << "download saved:" << shown;
          job->saved_at = target;
          self->end(job, QStringLiteral("İndirildi: %1").arg(shown),
                    QStringLiteral("Klasörde göster"));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace velmora::shell
