#include "bridge_object.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtDebug>

#include "commands.h"
#include "url_scheme.h"

namespace velmora::shell {

BridgeObject::BridgeObject(bridge::Context& ctx, bridge::WindowSizeQuery window,
                           QThreadPool& workers, QWebEnginePage& page, QObject* parent)
    : QObject(parent), ctx_(ctx), window_(std::move(window)), workers_(workers), page_(&page) {}

void BridgeObject::invoke(int id, const QString& command, const QString& args_json) {
  // The transport is per page, so the page's own URL tells who is calling; a page that
  // is not ours gets nothing from the host.
  if (!page_ || !is_own_origin(page_->url())) {
    qWarning().noquote() << "bridge call refused from" << (page_ ? page_->url().toString() : "");
    emit reply(id, false, QStringLiteral("command %1 not allowed").arg(command));
    return;
  }
  auto args = bridge::Json::parse(args_json.toStdString(), nullptr, false);
  if (args.is_discarded()) {
    emit reply(id, false, QStringLiteral("invalid args for command `%1`: not JSON").arg(command));
    return;
  }
  QPointer<BridgeObject> self(this);
  workers_.start([this, self, id, command = command.toStdString(), args = std::move(args)] {
    Result<bridge::Json> result = run_command(ctx_, window_, command, args);
    const bool ok = result.has_value();
    const QString payload = QString::fromStdString(
        ok ? result->dump(-1, ' ', false, bridge::Json::error_handler_t::replace) : result.error());
    // Replies are emitted on the GUI thread, each with its own call id, in whatever
    // order the calls finish.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, id, ok, payload] {
          if (self) emit self->reply(id, ok, payload);
        },
        Qt::QueuedConnection);
  });
}

void BridgeObject::emit_event(const QString& event, const bridge::Json& payload) {
  emit hostEvent(event, QString::fromStdString(
                            payload.dump(-1, ' ', false, bridge::Json::error_handler_t::replace)));
}

}  // namespace velmora::shell
