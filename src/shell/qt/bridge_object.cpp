/*
 * Answers page calls that come in over a web channel by running commands on a thread pool.
 * uploads_ is used on the GUI thread; parsing, decoding, writing and the commands run on workers,
 * whose results return to that thread as queued calls. An upload goes through beginUpload,
 * uploadPart and finishUpload, with at most one worker writing for it at a time.
 */
#include "bridge_object.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtDebug>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "velmora/cdp/commands.h"
#include "url_scheme.h"

namespace velmora::shell {
namespace {

const char* const kTooLarge = "payload-too-large";

Result<bridge::Json> parse_args(const QString& args_json, const std::string& command) {
  // Counted in UTF-16 units, up to 32 << 20 = 33554432; the UTF-8 text made below can be longer in
  // bytes.
  if (args_json.size() > kMaxCallText) return err(kTooLarge);
  auto args = bridge::Json::parse(args_json.toStdString(), nullptr, false);
  if (args.is_discarded()) return err("invalid args for command `" + command + "`: not JSON");
  return args;
}

}  // namespace

// Held by shared pointer, so a worker can go on after the map entry is gone. The mutex covers
// parts and draining; content and failure belong to the worker that drains, then to the one that
// finishes.
struct BridgeObject::Upload {
  int id = 0;
  std::mutex mutex;
  std::deque<QString> parts;  // waiting to be decoded
  bool draining = false;      // a worker is on it
  std::condition_variable idle;
  std::optional<services::SaveFileContent> content;
  std::string failure;
};

BridgeObject::BridgeObject(bridge::Context& ctx, bridge::WindowSizeQuery window,
                           QThreadPool& workers, QWebEnginePage& page, QObject* parent)
    : QObject(parent), ctx_(ctx), window_(std::move(window)), workers_(workers), page_(&page) {
  // A page that goes away mid-upload leaves nothing staged behind.
  connect(&page, &QWebEnginePage::loadStarted, this, [this] { uploads_.clear(); });
}

BridgeObject::~BridgeObject() = default;

// The transport is per page, so the page's own URL tells who is calling; a page that is not
// ours gets nothing from the host.
bool BridgeObject::allowed(const QString& what) {
  // page_ turns null when the page is destroyed, and a call without a page is refused.
  if (page_ && is_own_origin(page_->url())) return true;
  qWarning().noquote() << "bridge call" << what << "refused from"
                       << (page_ ? page_->url().toString() : QString());
  return false;
}

// Replies are emitted on the GUI thread, each with its own call id, in whatever order the
// calls finish.
void BridgeObject::answer(int id, Result<bridge::Json> result) {
  const bool ok = result.has_value();
  const QString payload = QString::fromStdString(
      ok ? result->dump(-1, ' ', false, bridge::Json::error_handler_t::replace) : result.error());
  // Checked when the queued call runs, so an answer for an object destroyed in the meantime is
  // dropped.
  QPointer<BridgeObject> self(this);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [self, id, ok, payload] {
        if (self) emit self->reply(id, ok, payload);
      },
      Qt::QueuedConnection);
}

void BridgeObject::invoke(int id, const QString& command, const QString& args_json) {
  if (!allowed(command)) {
    // Already on the GUI thread, so this can be emitted without queueing.
    emit reply(id, false, QStringLiteral("command %1 not allowed").arg(command));
    return;
  }
  workers_.start([this, id, command = command.toStdString(), args_json] {
    auto args = parse_args(args_json, command);
    answer(id, args ? cdp::run_command(ctx_, window_, command, *args)
                    : std::unexpected(args.error()));
  });
}

void BridgeObject::beginUpload(int id) {
  // A refused begin gets no answer of its own; the first piece is then told there is no such
  // upload.
  if (!allowed(QStringLiteral("upload"))) return;
  auto upload = std::make_shared<Upload>();
  upload->id = id;
  uploads_[id] = std::move(upload);
}

void BridgeObject::uploadPart(int id, const QString& part) {
  const auto it = uploads_.find(id);
  if (it == uploads_.end()) {
    emit uploadAck(id, false, QStringLiteral("no such upload"));
    return;
  }
  // 8 << 20 = 8388608 characters of Base64 stand for at most 6291456 bytes of content.
  if (part.size() > kMaxUploadPart) {
    emit uploadAck(id, false, QLatin1String(kTooLarge));
    return;
  }
  const std::shared_ptr<Upload>& upload = it->second;
  std::lock_guard lock(upload->mutex);
  upload->parts.push_back(part);
  // The worker that set this flag takes the new piece too, since it checks the queue under the
  // same mutex before it stops.
  if (upload->draining) return;
  upload->draining = true;
  // Captures a copy of the shared pointer; the reference points into the map, where cancelUpload()
  // may erase the entry.
  workers_.start([this, upload = upload] { drain(upload); });
}

// Worker: decodes and writes the waiting pieces in order, acknowledging each.
void BridgeObject::drain(const std::shared_ptr<Upload>& upload) {
  QPointer<BridgeObject> self(this);
  for (;;) {
    QString part;
    {
      std::lock_guard lock(upload->mutex);
      if (upload->parts.empty()) {
        // Cleared in the same locked step that found the queue empty, so a piece added next starts
        // a new worker and none is left behind.
        upload->draining = false;
        upload->idle.notify_all();
        return;
      }
      part = std::move(upload->parts.front());
      upload->parts.pop_front();
    }
    if (upload->failure.empty() && !upload->content) {
      auto begun = services::SaveFileContent::begin(ctx_);
      if (begun) {
        upload->content.emplace(std::move(*begun));
      } else {
        upload->failure = begun.error();
      }
    }
    if (upload->failure.empty()) {
      // Base64 is ASCII: anything else becomes "?", which the decoder refuses.
      const QByteArray text = part.toLatin1();
      // Frees the UTF-16 text before the write: a full piece takes 16 MiB there and another 8 MiB
      // as Latin-1.
      part.clear();
      if (auto fed = upload->content->append(std::string_view(text.constData(), text.size()));
          !fed) {
        upload->failure = fed.error();
      }
    }
    // Copied because the queued call runs later, when the worker may already be on the next piece
    // and have changed failure.
    const int id = upload->id;
    const QString failure = QString::fromStdString(upload->failure);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, id, failure] {
          if (self) emit self->uploadAck(id, failure.isEmpty(), failure);
        },
        Qt::QueuedConnection);
  }
}

void BridgeObject::finishUpload(int id, const QString& command, const QString& args_json) {
  const auto it = uploads_.find(id);
  if (!allowed(command) || it == uploads_.end()) {
    emit reply(id, false, QStringLiteral("no such upload"));
    return;
  }
  std::shared_ptr<Upload> upload = std::move(it->second);
  // Removed before the worker starts, so later pieces, a cancel or a page load no longer reach
  // this upload, and a repeated finish finds nothing.
  uploads_.erase(it);
  workers_.start([this, id, upload, command = command.toStdString(), args_json] {
    // The page sends this after the last acknowledgement, but a piece still queued is
    // finished here rather than lost.
    {
      std::unique_lock lock(upload->mutex);
      // content and failure are used below without the lock, which is possible only once no other
      // worker drains.
      upload->idle.wait(lock, [&] { return !upload->draining; });
      if (!upload->parts.empty()) {
        upload->draining = true;
        // drain() takes this mutex itself, so it must be free by then.
        lock.unlock();
        drain(upload);
      }
    }
    if (!upload->failure.empty()) return answer(id, err(upload->failure));
    // An upload without pieces has not begun its content yet; doing it here lets an empty file be
    // saved.
    if (!upload->content) {
      auto begun = services::SaveFileContent::begin(ctx_);
      if (!begun) return answer(id, err(begun.error()));
      upload->content.emplace(std::move(*begun));
    }
    auto args = parse_args(args_json, command);
    if (!args) return answer(id, std::unexpected(args.error()));
    answer(id, cdp::run_save_file_command(ctx_, command, *args, std::move(*upload->content)));
  });
}

// Pieces a worker already has in its queue are still processed and acknowledged; the content goes
// with the last reference.
void BridgeObject::cancelUpload(int id) { uploads_.erase(id); }

// Unlike answer(), this emits directly on the calling thread.
void BridgeObject::emit_event(const QString& event, const bridge::Json& payload) {
  emit hostEvent(event, QString::fromStdString(
                            payload.dump(-1, ' ', false, bridge::Json::error_handler_t::replace)));
}

}  // namespace velmora::shell
