// The system's save dialog, shown without an owner and modal only to itself, so the
// interface stays usable while it waits. Used by "p2p:save-file" and by downloads.
#pragma once
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

#include "velmora/core/result.h"

class QFileDialog;

namespace velmora::shell {

using SaveAnswer = Result<std::optional<std::filesystem::path>>;

class SaveDialogs : public QObject {
  Q_OBJECT
 public:
  // `start_dir` answers the folder a dialog starts in (the platform's downloads folder).
  explicit SaveDialogs(std::function<std::filesystem::path()> start_dir, QObject* parent = nullptr)
      : QObject(parent), start_dir_(std::move(start_dir)) {}
  ~SaveDialogs() override;

  // GUI thread: shows a dialog with the suggested file name in the user's downloads folder
  // and calls `done` once: with the chosen path, nullopt when cancelled, or an error when the
  // application closes first. Answers the dialog (null when none could be shown).
  QPointer<QFileDialog> ask(const QString& suggested, std::function<void(SaveAnswer)> done);
  // Any thread but the GUI thread: the same, waiting for the answer.
  SaveAnswer ask_and_wait(const std::string& suggested);
  // GUI thread: closes every open dialog; their callers hear "window closed".
  void close_all();

 private:
  std::function<std::filesystem::path()> start_dir_;
  QSet<QFileDialog*> open_;
};

}  // namespace velmora::shell
