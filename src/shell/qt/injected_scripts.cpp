/*
 * Builds the scripts for every page from the program's Qt resources, registers them with the web
 * engine and computes their policy hashes. The list from injected_scripts() feeds both other
 * functions: install_scripts() and script_hashes() must get the same sources, since a hash matches
 * only the exact text.
 */
#include "injected_scripts.h"

#include <QFile>
#include <QWebEngineScript>

#include "velmora/core/hash.h"

namespace velmora::shell {
namespace {

QString read_resource(const QString& path) {
  QFile file(path);
  // A missing resource reads as empty text, which the caller takes as failure.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

std::vector<InjectedScript> injected_scripts() {
  const QString channel = read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  const QString bootstrap = read_resource(QStringLiteral(":/velmora/scripts/bootstrap.js"));
  const QString opener = read_resource(QStringLiteral(":/velmora/scripts/opener.js"));
  const QString notification = read_resource(QStringLiteral(":/velmora/scripts/notification.js"));
  // All or nothing: one missing script empties the whole list, so no page runs with half of the
  // set.
  if (channel.isEmpty() || bootstrap.isEmpty() || opener.isEmpty() || notification.isEmpty())
    return {};
  // The channel client lives in the bootstrap's own scope, and only pages of our own
  // origin get it: nothing else may reach the host's commands.
  const QString bridge = QStringLiteral(
                             "(function () {\n"
                             "  if (window.location.origin !== 'velmora://app') return;\n") +
                         channel + QStringLiteral("\n") + bootstrap + QStringLiteral("\n})();\n");
  // Only the bridge source carries the origin check; the other two are passed on as they were
  // read.
  return {{QStringLiteral("velmora-bridge"), bridge},
          {QStringLiteral("velmora-opener"), opener},
          {QStringLiteral("velmora-notification"), notification}};
}

void install_scripts(QWebEngineScriptCollection& collection,
                     const std::vector<InjectedScript>& scripts) {
  for (const auto& s : scripts) {
    QWebEngineScript script;
    script.setName(s.name);
    script.setSourceCode(s.source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world shares its globals with the page, so the page's scripts can use what these
    // define.
    script.setWorldId(QWebEngineScript::MainWorld);
    // Embedded frames get none of the scripts, only the top document.
    script.setRunsOnSubFrames(false);
    collection.insert(script);
  }
}

std::vector<std::string> script_hashes(const std::vector<InjectedScript>& scripts) {
  std::vector<std::string> hashes;
  for (const auto& s : scripts) hashes.push_back(hash::sha256_csp_hash(s.source.toStdString()));
  return hashes;
}

}  // namespace velmora::shell
