// The host commands a page may call, with the shell's argument checks in front of the core.
#pragma once
#include <string_view>

#include "velmora/core/bridge.h"

namespace velmora::shell {

// "ipc_invoke" {channel, args}, "ipc_send" {channel, value}, "plugin:opener|open_url" {url}.
// Missing or ill-typed keys are refused here, before the core sees the call; any other
// command is "command <name> not allowed".
Result<bridge::Json> run_command(bridge::Context& ctx, const bridge::WindowSizeQuery& window,
                                 std::string_view command, const bridge::Json& args);

// Hands a URL to the user's browser through the external-link allow-list.
bridge::Json open_in_browser(bridge::Context& ctx, const std::string& url);

}  // namespace velmora::shell
