// The host end of the page bridge, published on the page's QWebChannel as "velmoraBridge".
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWebEnginePage>

#include "velmora/core/bridge.h"

namespace velmora::shell {

class BridgeObject : public QObject {
  Q_OBJECT
 public:
  BridgeObject(bridge::Context& ctx, bridge::WindowSizeQuery window, QThreadPool& workers,
               QWebEnginePage& page, QObject* parent = nullptr);

  // Called by the page: runs the command on a worker and answers with reply(id, …).
  Q_INVOKABLE void invoke(int id, const QString& command, const QString& args_json);

  // Host → page event (the page listens through __OSTRA_INTERNALS__.listen).
  void emit_event(const QString& event, const bridge::Json& payload);

 signals:
  // ok: payload is the reply's JSON text; otherwise it is the error text.
  void reply(int id, bool ok, const QString& payload);
  void hostEvent(const QString& event, const QString& payload);

 private:
  bridge::Context& ctx_;
  bridge::WindowSizeQuery window_;
  QThreadPool& workers_;
  QPointer<QWebEnginePage> page_;
};

}  // namespace velmora::shell
