// Services behind the bridge channels that talk to the desktop or the network.
#pragma once
#include <string>
#include <string_view>

#include "velmora/core/bridge.h"

namespace velmora::services {

using bridge::Context;
using bridge::Json;

// "app:show-notification": {ok} / {ok:false, reason}.
Json show_notification(Context& ctx, const Json& args);
// "shell:open-external": allow-list, then the desktop's URL opener.
Json open_external(Context& ctx, const Json& args);
bool is_url_allowed(std::string_view url, std::string_view service_domain);
// "p2p:save-file": strict Base64, save dialog, write. Rejects on bad Base64 or write errors.
Result<Json> save_file(Context& ctx, const Json& args);
// "app:check-update": never rejects.
Json check_update(Context& ctx, const Json& args);
// "app:download-update" / "app:install-update".
Json install_update(Context& ctx, const Json& args);

}  // namespace velmora::services
