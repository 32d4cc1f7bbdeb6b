// The host commands a page may call, with the shell's argument checks in front of the core.
#pragma once
#include <string_view>

#include "velmora/core/bridge.h"
#include "velmora/core/services.h"

namespace velmora::cdp {

// "ipc_invoke" {channel, args}, "ipc_send" {channel, value}, the opener service
// ("plugin:opener|open_url" {url}, "plugin:opener|reveal_item_in_dir" {path}) and the
// notification service ("plugin:notification|notify" {title, body},
// "plugin:notification|is_permission_granted", "plugin:notification|request_permission").
// Missing or ill-typed keys are refused here, before the core sees the call; any other
// command is "command <name> not allowed".
Result<bridge::Json> run_command(bridge::Context& ctx, const bridge::WindowSizeQuery& window,
                                 std::string_view command, const bridge::Json& args);

// "ipc_invoke" of "p2p:save-file" whose content arrived apart from the call.
Result<bridge::Json> run_save_file_command(bridge::Context& ctx, std::string_view command,
                                           const bridge::Json& args,
                                           services::SaveFileContent content);

}  // namespace velmora::cdp
