// One running instance per user: the first start listens on a local socket named after the
// application id and the user; a later start hands its launch over to it and ends.
#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "velmora/core/result.h"

namespace velmora::shell {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role {
    first,      // this process runs the application and listens for later starts
    forwarded,  // another instance runs and was told; this process should end with 0
    unguarded,  // no guard could be had; this process runs without one
  };

  // `app_id` names the socket and its lock, together with the user id. Runs before any
  // window exists; `on_second_launch` is called on the event loop for each later start.
  SingleInstance(const QString& app_id, std::function<void()> on_second_launch,
                 QObject* parent = nullptr);
  ~SingleInstance() override;

  // Becomes the first instance, or tells the running one about this launch (working
  // directory and arguments, "|"-separated; the receiver ignores the content).
  Role claim(const QString& working_dir, const QStringList& arguments);

  // Stops listening and removes the socket; the lock goes with the process.
  void release();

  // Where the socket lives: in $XDG_RUNTIME_DIR when set, else Qt's default folder.
  QString server_name() const { return server_name_; }

 private:
  Result<bool> take_lock();
  Result<void> listen();
  bool tell_running_instance(const QByteArray& message);
  void accept_connections();

  QString server_name_;
  QString lock_path_;
  std::function<void()> on_second_launch_;
  int lock_fd_ = -1;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace velmora::shell
