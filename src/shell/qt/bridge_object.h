// The host end of the page bridge, published on the page's QWebChannel as "velmoraBridge".
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWebEnginePage>
#include <map>
#include <memory>

#include "velmora/core/bridge.h"

namespace velmora::shell {

// Arguments of one call are at most this many characters of JSON text; larger content (a
// received file for "p2p:save-file") arrives as an upload in pieces instead.
inline constexpr qsizetype kMaxCallText = qsizetype{32} << 20;
inline constexpr qsizetype kMaxUploadPart = qsizetype{8} << 20;

class BridgeObject : public QObject {
  Q_OBJECT
 public:
  BridgeObject(bridge::Context& ctx, bridge::WindowSizeQuery window, QThreadPool& workers,
               QWebEnginePage& page, QObject* parent = nullptr);
  ~BridgeObject() override;

  // Called by the page: runs the command on a worker and answers with reply(id, …). The
  // arguments are parsed there too, so a large call never stalls the window.
  Q_INVOKABLE void invoke(int id, const QString& command, const QString& args_json);

  // The content of a "p2p:save-file" call, sent before the call itself: each piece is
  // decoded and written on a worker, in order, and acknowledged with uploadAck(id, …) so
  // the page sends only as fast as the host writes. finishUpload makes the call (answered
  // with reply(id, …)); cancelUpload drops what arrived.
  Q_INVOKABLE void beginUpload(int id);
  Q_INVOKABLE void uploadPart(int id, const QString& part);
  Q_INVOKABLE void finishUpload(int id, const QString& command, const QString& args_json);
  Q_INVOKABLE void cancelUpload(int id);

  // Host → page event (the page listens through __OSTRA_INTERNALS__.listen).
  void emit_event(const QString& event, const bridge::Json& payload);

 signals:
  // ok: payload is the reply's JSON text; otherwise it is the error text.
  void reply(int id, bool ok, const QString& payload);
  void uploadAck(int id, bool ok, const QString& error);
  void hostEvent(const QString& event, const QString& payload);

 private:
  struct Upload;
  bool allowed(const QString& what);
  void answer(int id, Result<bridge::Json> result);
  void drain(const std::shared_ptr<Upload>& upload);

  bridge::Context& ctx_;
  bridge::WindowSizeQuery window_;
  QThreadPool& workers_;
  QPointer<QWebEnginePage> page_;
  std::map<int, std::shared_ptr<Upload>> uploads_;  // GUI thread only
};

}  // namespace velmora::shell
