// The private scheme the web interface is served under. Its origin must never change:
// local storage, IndexedDB and the device keys belong to it.
#pragma once
#include <QString>
#include <QUrl>

namespace velmora::shell {

inline constexpr char kScheme[] = "velmora";
inline constexpr char kHost[] = "app";
inline constexpr char kOrigin[] = "velmora://app";

// Must run before the application object exists.
void register_url_scheme();
bool is_own_origin(const QUrl& url);
QUrl page_url(const QString& page);  // "index.html" → velmora://app/index.html

}  // namespace velmora::shell
