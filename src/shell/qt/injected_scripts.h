// The scripts the shell puts into every page before the page's own scripts run.
#pragma once
#include <QString>
#include <QWebEngineScriptCollection>
#include <string>
#include <vector>

namespace velmora::shell {

struct InjectedScript {
  QString name;
  QString source;
};

// Bridge bootstrap (QWebChannel client + window.__OSTRA_INTERNALS__), link opener and the
// Notification stand-in. Empty when a script resource is missing (a broken build).
std::vector<InjectedScript> injected_scripts();
void install_scripts(QWebEngineScriptCollection& collection,
                     const std::vector<InjectedScript>& scripts);
// Their content-security-policy hashes, for the pages' script-src.
std::vector<std::string> script_hashes(const std::vector<InjectedScript>& scripts);

}  // namespace velmora::shell
