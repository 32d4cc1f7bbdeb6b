#include "url_scheme.h"

#include <QWebEngineUrlScheme>

namespace velmora::shell {

void register_url_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  // Host syntax makes it a standard scheme with a real origin; secure makes the pages a
  // secure context (Web Crypto, media devices); CORS lets the pages fetch their own files.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

bool is_own_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost) &&
         url.port() == -1;
}

QUrl page_url(const QString& page) {
  return QUrl(QStringLiteral("%1/%2").arg(QLatin1String(kOrigin), page));
}

}  // namespace velmora::shell
