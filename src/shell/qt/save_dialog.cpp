#include "save_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <future>
#include <memory>

#include "gui_thread.h"

namespace velmora::shell {
namespace {

const char* const kClosed = "window closed";

}  // namespace

SaveDialogs::~SaveDialogs() { close_all(); }

QPointer<QFileDialog> SaveDialogs::ask(const QString& suggested,
                                       std::function<void(SaveAnswer)> done) {
  if (gui_closing()) {
    done(err(kClosed));
    return nullptr;
  }
  // Only the file name is a suggestion; the folder is the user's downloads folder, else the
  // home folder (never the process's working folder).
  const QString name = QFileInfo(suggested).fileName();
  const QString dir = QFile::decodeName(QByteArray::fromStdString(start_dir_().string()));
  auto* dialog = new QFileDialog(nullptr, QString(), QDir(dir).filePath(name));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // An open dialog does not keep the application running once the main window is closed.
  dialog->setAttribute(Qt::WA_QuitOnClose, false);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setWindowModality(Qt::NonModal);
  open_.insert(dialog);
  // Answered exactly once: by the user, or by close_all() when the application ends.
  auto answer = std::make_shared<std::function<void(SaveAnswer)>>(std::move(done));
  connect(dialog, &QFileDialog::finished, this, [this, dialog, answer](int result) {
    open_.remove(dialog);
    if (!*answer) return;
    auto reply = std::exchange(*answer, nullptr);
    if (dialog->property("velmoraClosed").toBool()) {
      reply(err(kClosed));
      return;
    }
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.constFirst().isEmpty()) {
      reply(std::optional<std::filesystem::path>());
      return;
    }
    reply(
        std::optional<std::filesystem::path>(QFile::encodeName(chosen.constFirst()).toStdString()));
  });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

SaveAnswer SaveDialogs::ask_and_wait(const std::string& suggested) {
  auto promise = std::make_shared<std::promise<SaveAnswer>>();
  std::future<SaveAnswer> answer = promise->get_future();
  const QString name = QString::fromStdString(suggested);
  // Queued to the event loop; after the loop has ended, the shell still drains the queue
  // while it waits for its workers, and ask() then answers at once.
  const bool queued = QMetaObject::invokeMethod(
      this,
      [this, name, promise] {
        ask(name, [promise](SaveAnswer a) { promise->set_value(std::move(a)); });
      },
      Qt::QueuedConnection);
  if (!queued) return err(kClosed);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return err(kClosed);  // the queued request was dropped with the application
  }
}

void SaveDialogs::close_all() {
  for (QFileDialog* dialog : QSet<QFileDialog*>(open_)) {
    dialog->setProperty("velmoraClosed", true);
    dialog->reject();
  }
  open_.clear();
}

}  // namespace velmora::shell
