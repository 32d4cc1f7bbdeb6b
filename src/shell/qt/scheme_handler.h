// Serves velmora://app/… from the asset table.
#pragma once
#include <QWebEngineUrlSchemeHandler>

#include "velmora/core/assets.h"

namespace velmora::shell {

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetSchemeHandler(const assets::Table& table, assets::ServeOptions options,
                     QObject* parent = nullptr);
  // Fails other origins and any status but 200 with UrlNotFound; a reply's buffer is owned by its
  // job.
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  // Not copied, so the table must outlive the handler.
  const assets::Table& table_;
  assets::ServeOptions options_;
};

}  // namespace velmora::shell
