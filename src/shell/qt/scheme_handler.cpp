#include "scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QtDebug>

#include "url_scheme.h"

namespace velmora::shell {
namespace {

// Without an explicit charset Chromium may guess one for pages and for the scripts they
// load, which would garble the interface's Turkish texts.
QByteArray with_charset(const std::string& content_type) {
  QByteArray type = QByteArray::fromStdString(content_type);
  if (type.startsWith("text/") || type == "application/json" || type == "image/svg+xml")
    type += "; charset=utf-8";
  return type;
}

}  // namespace

AssetSchemeHandler::AssetSchemeHandler(const assets::Table& table, assets::ServeOptions options,
                                       QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), table_(table), options_(std::move(options)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!is_own_origin(url)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Decoded path: keys hold the file names as written ("/messages/[friendId].html").
  const std::string path = url.path(QUrl::FullyDecoded).toStdString();
  assets::Response response = assets::serve(table_, path.empty() ? "/" : path, options_);
  if (response.status != 200) {
    qWarning().noquote() << QString::fromStdString(
        response.error.empty() ? "asset not found: " + path : response.error);
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray::fromStdString(response.body));
  job->reply(with_charset(response.content_type), buffer);
}

}  // namespace velmora::shell
