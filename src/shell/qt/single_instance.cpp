#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <cerrno>
#include <cstring>

namespace velmora::shell {
namespace {

// A later start's message is small; anything bigger is not ours to buffer.
constexpr qsizetype kMaxMessage = 64 * 1024;
// How long a start waits for a first instance that is starting or ending: 20 × 250 ms.
constexpr int kConnectAttempts = 20;
constexpr int kConnectWaitMs = 250;
// A connection that says nothing is dropped after this long.
constexpr int kIdleConnectionMs = 5000;

QString errno_text(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Only a process of the same user may receive this user's launch.
bool peer_is_same_user(const QLocalSocket& socket) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  const auto fd = static_cast<int>(socket.socketDescriptor());
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

}  // namespace

SingleInstance::SingleInstance(const QString& app_id, std::function<void()> on_second_launch,
                               QObject* parent)
    : QObject(parent), on_second_launch_(std::move(on_second_launch)) {
  const QString name = app_id + QLatin1Char('-') + QString::number(::getuid());
  const QString runtime_dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString in_runtime = QDir(runtime_dir).filePath(name);
  // A socket path has a hard length limit; a very deep runtime folder falls back to Qt's.
  if (!runtime_dir.isEmpty() && QFileInfo(runtime_dir).isAbsolute() &&
      QFileInfo(runtime_dir).isDir() &&
      static_cast<std::size_t>(QFile::encodeName(in_runtime).size()) <
          sizeof(sockaddr_un{}.sun_path)) {
    server_name_ = in_runtime;
    lock_path_ = in_runtime + QStringLiteral(".lock");
  } else {
    server_name_ = name;
    lock_path_ = QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock"));
  }
}

SingleInstance::~SingleInstance() {
  release();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

SingleInstance::Role SingleInstance::claim(const QString& working_dir,
                                           const QStringList& arguments) {
  QByteArray message = working_dir.toUtf8();
  for (const QString& arg : arguments) message += '|' + arg.toUtf8();
  message += '\n';

  // The lock holder is the first instance. While another holds it, that one is either
  // running (it answers), just starting (it listens a moment later) or ending (it lets go
  // of the lock when its process ends): ask again for a short while.
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    auto owner = take_lock();
    if (!owner) {
      qWarning().noquote() << "single instance unavailable:"
                           << QString::fromStdString(owner.error());
      return Role::unguarded;
    }
    if (*owner) {
      if (auto listening = listen(); !listening) {
        qWarning().noquote() << "single instance unavailable:"
                             << QString::fromStdString(listening.error());
        return Role::unguarded;
      }
      return Role::first;
    }
    if (tell_running_instance(message)) return Role::forwarded;
    QThread::msleep(kConnectWaitMs);
  }
  qWarning().noquote() << "single instance: the running instance did not answer;"
                       << "starting without the guard";
  return Role::unguarded;
}

Result<bool> SingleInstance::take_lock() {
  const QByteArray path = QFile::encodeName(lock_path_);
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err(lock_path_.toStdString() + ": " + errno_text(errno).toStdString());
  struct stat st {};
  // In a shared temporary folder another user could have made the file first.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(lock_path_.toStdString() + ": not owned by this user");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return false;
    return err(lock_path_.toStdString() + ": " + errno_text(e).toStdString());
  }
  lock_fd_ = fd;
  return true;
}

Result<void> SingleInstance::listen() {
  // Only the lock holder gets here. A socket still in place was left by an instance that
  // ended without cleaning up. With access options set, QLocalServer binds elsewhere and
  // renames over the name, so listening alone would never tell two instances apart.
  QLocalServer::removeServer(server_name_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(server_name_)) {
    const std::string why = server_->errorString().toStdString();
    server_.reset();
    return err(server_name_.toStdString() + ": " + why);
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept_connections);
  return {};
}

bool SingleInstance::tell_running_instance(const QByteArray& message) {
  QLocalSocket socket;
  socket.connectToServer(server_name_);
  if (!socket.waitForConnected(kConnectWaitMs)) return false;
  if (!peer_is_same_user(socket)) return false;
  socket.write(message);
  const bool sent = socket.waitForBytesWritten(kConnectWaitMs * 4);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
  return sent;
}

void SingleInstance::accept_connections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    auto received = std::make_shared<QByteArray>();
    auto handled = std::make_shared<bool>(false);
    // The content is not used: a complete message (or a closed connection after some
    // bytes) is a second launch.
    auto finish = [this, socket, received, handled](bool launched) {
      if (*handled) return;
      *handled = true;
      socket->disconnect(this);
      socket->abort();
      socket->deleteLater();
      if (launched && on_second_launch_) on_second_launch_();
    };
    auto read_more = [socket, received, finish] {
      *received += socket->read(kMaxMessage - received->size() + 1);
      if (received->contains('\n') || received->size() > kMaxMessage) finish(true);
    };
    connect(socket, &QLocalSocket::readyRead, this, read_more);
    connect(socket, &QLocalSocket::disconnected, this, [socket, received, finish] {
      *received += socket->read(kMaxMessage - received->size() + 1);
      finish(!received->isEmpty());
    });
    QTimer::singleShot(kIdleConnectionMs, socket,
                       [received, finish] { finish(!received->isEmpty()); });
    if (socket->bytesAvailable() > 0) read_more();
  }
}

void SingleInstance::release() {
  if (!server_) return;
  server_->close();  // removes the socket file
  server_.reset();
}

}  // namespace velmora::shell
