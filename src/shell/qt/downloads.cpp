/*
 * Follows each browser download from its first event to a file in the user's chosen place, and
 * shows it as a row in a small window. on_begin() creates a job, its row and its save dialog;
 * after that the browser's progress events and the user's answer arrive in either order. Whichever
 * comes last lets place_when_ready() hand the move to a worker, whose answer is posted back to the
 * GUI thread. Success, failure and cancel all finish in end(), which runs its steps once per job.
 * Job state is changed on the GUI thread only; the worker gets copies of the paths and the shared
 * commit control.
 */
#include "downloads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QtDebug>
#include <filesystem>
#include <memory>
#include <optional>

#include "linux_files.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;

// An unknown total gives no text, which also avoids dividing by zero. With 512 of 2048 bytes the
// result is " — %25": the first percent sign is literal, the "%1" after it is the placeholder.
QString percent_text(qint64 received, qint64 total) {
  if (total <= 0) return QString();
  return QStringLiteral(" — %%1").arg(received * 100 / total);
}

}  // namespace

DownloadPanel::DownloadPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("Velmora"));
  setMinimumWidth(560);
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(8, 4, 8, 4);
  rows->setSpacing(2);
  setVisible(false);
}

// Shows the window with the first row. The handler below hides it again when the last row goes, so
// the panel itself can stay alive between downloads.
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
  // A new row offers only cancel; show_result() swaps it for close and, when there is one, the
  // action.
  action_->hide();
  close_->hide();
  connect(cancel_, &QPushButton::clicked, this, &Row::cancel_requested);
  connect(action_, &QPushButton::clicked, this, &Row::action_requested);
  // Deletion is deferred to the event loop, so the button is not destroyed inside its own click
  // signal. Jobs hold their row by QPointer, which turns null then.
  connect(close_, &QPushButton::clicked, this, &QObject::deleteLater);
}

void DownloadPanel::Row::show_progress(const QString& text, qint64 received, qint64 total) {
  text_->setText(text + percent_text(received, total));
  if (total > 0) {
    progress_->setRange(0, 1000);
    // The bar counts in thousandths because byte counts can exceed its int range: 512 of 2048
    // bytes sets 250 of 1000.
    progress_->setValue(static_cast<int>(received * 1000 / total));
  } else {
    progress_->setRange(0, 0);  // busy: the size is not known
  }
}

void DownloadPanel::Row::show_result(const QString& text, const QString& action) {
  text_->setText(text);
  progress_->hide();
  cancel_->hide();
  // An empty action text keeps the button hidden, as for failed and cancelled downloads.
  action_->setVisible(!action.isEmpty());
  action_->setText(action);
  close_->show();
}

// One download: where Chromium writes it, where the user wants it, and how far both are.
struct Downloads::Job {
  std::string guid;
  // Both are weak pointers: the widgets belong to Qt and can disappear before the job does, so
  // each use tests them first.
  QPointer<DownloadPanel::Row> row;
  QPointer<QFileDialog> dialog;
  QString name;
  fs::path staging;                  // the browser's file of this download
  qint64 received = 0, total = 0;
  bool finished = false;             // by the browser, one way or the other
  std::optional<fs::path> target;    // chosen by the user
  std::optional<fs::path> saved_at;  // where it ended up
  // Set only for a complete file, whereas `finished` is also set when the browser gave up.
  bool downloaded = false;
  // Guards against a second ending: dialog answers and progress events that arrive afterwards are
  // dropped.
  bool ended = false;
  // Set while the file is being put in place: a cancel then stops the commit, and what is
  // shown is what the commit answers.
  std::shared_ptr<platform::CommitControl> commit;
};

Downloads::Downloads(platform::Platform& platform, SaveDialogs& dialogs, cdp::Workers& workers,
                     Send send, std::function<fs::path()> staging_dir, QObject* parent)
    : QObject(parent),
      platform_(platform),
      dialogs_(dialogs),
      workers_(workers),
      send_(std::move(send)),
      staging_dir_(std::move(staging_dir)),
      panel_(std::make_unique<DownloadPanel>()) {}

Downloads::~Downloads() { discard(); }

void Downloads::on_event(const std::string& method, const cdp::Json& params) {
  if (method == "Browser.downloadWillBegin") on_begin(params);
  if (method == "Browser.downloadProgress") on_progress(params);
}

void Downloads::discard() {
  // end() erases from jobs_, which would invalidate the iterator if the loop walked that same map;
  // hence the move into a local one.
  auto jobs = std::move(jobs_);
  // Files being put in place are left to the platform's settling at quit, which finishes or
  // rolls them back; their staged copy must stay until then.
  for (auto& [guid, job] : jobs)
    if (!job->ended && !job->commit) end(job, QStringLiteral("İndirme iptal edildi: %1").arg(job->name));
}

void Downloads::end(const std::shared_ptr<Job>& job, const QString& text, const QString& action) {
  if (job->ended) return;
  // Set before the dialog is rejected, so that an answer triggered by the rejection finds the job
  // ended and does nothing.
  job->ended = true;
  if (job->dialog) job->dialog->reject();
  // The browser is told to cancel only while it is still working on the download.
  if (!job->finished) send_("Browser.cancelDownload", {{"guid", job->guid}});
  if (job->row) job->row->show_result(text, action);
  std::error_code ignored;
  // Failure to remove is ignored: after a successful save the staged file may already have been
  // moved away.
  if (!job->staging.empty()) fs::remove(job->staging, ignored);
  // Comes last and may release the map's reference. Callers pass a shared_ptr of their own, so
  // `job` stays valid up to here.
  jobs_.erase(job->guid);
}

void Downloads::on_begin(const cdp::Json& params) {
  auto job = std::make_shared<Job>();
  job->guid = params.value("guid", std::string());
  // The id becomes both the map key and a file name under the staging folder, so an empty one, one
  // with a slash or one already running is ignored.
  if (job->guid.empty() || job->guid.find('/') != std::string::npos || jobs_.contains(job->guid))
    return;
  // Keeps the last path component only: "a/b.txt" becomes "b.txt", and "a/" becomes empty and
  // takes the default name below.
  job->name = QFileInfo(QString::fromStdString(params.value("suggestedFilename", std::string())))
                  .fileName();
  if (job->name.isEmpty()) job->name = QStringLiteral("download.bin");
  job->row = panel_->add_row();
  panel_->show();
  // Registered before the staging folder is checked, so that a failure there can go through end()
  // like every other one.
  jobs_[job->guid] = job;

  const fs::path dir = staging_dir_();
  if (dir.empty()) {
    end(job, QStringLiteral("İndirme başarısız: %1 (no staging folder)").arg(job->name));
    return;
  }
  // The file is looked for under the download's id, not the suggested name, so two downloads of
  // the same name do not collide.
  job->staging = dir / job->guid;
  job->row->show_progress(QStringLiteral("İndiriliyor: %1").arg(job->name), 0, 0);
  connect(job->row, &DownloadPanel::Row::cancel_requested, this, [this, job] {
    if (job->commit) {
      // Saving already: only the commit knows whether the file will be in place; its answer
      // ends the row.
      job->commit->cancel();
      return;
    }
    qInfo().noquote() << "download cancelled:" << job->name;
    end(job, QStringLiteral("İndirme iptal edildi: %1").arg(job->name));
  });
  connect(job->row, &DownloadPanel::Row::action_requested, this, [this, job] {
    // Only a saved file has a place to show. The path is copied into the task, which runs on a
    // worker and so does not touch the job.
    if (!job->saved_at) return;
    workers_.fast.run([this, path = *job->saved_at] {
      if (auto shown = platform_.reveal_in_folder(path); !shown)
        qWarning().noquote() << "reveal failed:" << QString::fromStdString(shown.error());
    });
  });

  job->dialog = dialogs_.ask(job->name, [this, job](SaveAnswer answer) {
    // Cleared first: this dialog has answered, so end() must not reject it again.
    job->dialog = nullptr;
    if (job->ended) return;
    // Both layers must hold a value before the double dereference below; an empty one at either
    // level is treated as a cancel.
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
  // Called from the dialog's answer and from the browser's completion. The first call returns here
  // because the other half is missing; the second goes on, whichever order they came in.
  if (job->ended || !job->downloaded || !job->target) return;
  if (job->row) job->row->show_progress(QStringLiteral("Kaydediliyor: %1").arg(job->name), 0, 0);
  const fs::path staged = job->staging;
  // From now on the cancel button asks the commit to stop instead of ending the job, and discard()
  // leaves the job alone.
  job->commit = std::make_shared<platform::CommitControl>();
  // This object may be gone when the worker answers, so the weak pointer is tested, and only on
  // the GUI thread.
  QPointer<Downloads> self(this);
  workers_.slow.run([self, job, staged, target = *job->target, control = job->commit] {
    auto placed = platform::files::place(staged, target, {.mode = 0666}, control);
    // Queued to the application object, which does not depend on this one being alive; widgets and
    // jobs_ are then touched on the GUI thread again.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, job, target, placed] {
          if (!self) return;
          const QString shown = QFile::decodeName(QByteArray::fromStdString(target.string()));
          // A cancel that reached the commit in time comes back as this particular error and is
          // shown as cancelled, not as failed. A cancel that came too late ends in the saved
          // branch below.
          if (!placed && placed.error() == platform::kCommitCancelled) {
            qInfo().noquote() << "download cancelled:" << job->name;
            self->end(job, QStringLiteral("İndirme iptal edildi: %1").arg(job->name));
            return;
          }
          if (!placed) {
            qWarning().noquote() << "download failed:" << shown
                                 << QString::fromStdString(placed.error());
            self->end(job, QStringLiteral("İndirme kaydedilemedi: %1 (%2)")
                               .arg(job->name, QString::fromStdString(placed.error())));
            return;
          }
          qInfo().noquote() << "download saved:" << shown;
          // Stored before the row shows its action button, whose handler needs this path.
          job->saved_at = target;
          self->end(job, QStringLiteral("İndirildi: %1").arg(shown),
                    QStringLiteral("Klasörde göster"));
        },
        Qt::QueuedConnection);
  });
}

void Downloads::on_progress(const cdp::Json& params) {
  const auto it = jobs_.find(params.value("guid", std::string()));
  if (it == jobs_.end()) return;
  // A copy, not a reference into the map: end() erases the entry while this function still uses
  // the job.
  const std::shared_ptr<Job> job = it->second;
  if (job->ended) return;
  job->received = params.value("receivedBytes", 0LL);
  job->total = params.value("totalBytes", 0LL);
  const std::string state = params.value("state", std::string());
  if (state == "inProgress") {
    if (job->row && !job->target)
      job->row->show_progress(QStringLiteral("İndiriliyor: %1").arg(job->name), job->received,
                              job->total);
    return;
  }
  // Set before any ending, so that end() does not ask the browser to cancel a download it has
  // already closed.
  job->finished = true;
  if (state != "completed") {
    qWarning().noquote() << "download failed:" << job->name;
    end(job, QStringLiteral("İndirme başarısız: %1").arg(job->name));
    return;
  }
  job->downloaded = true;
  place_when_ready(job);
}

}  // namespace velmora::shell
