/*
 * Checks a page's command and its JSON arguments, then hands the call to the bridge, the platform
 * or the services. Small helpers fetch each key and return either a pointer into the arguments or
 * an error text, and every caller passes the first error straight back. There are two entry
 * points: one for ordinary commands, and one for a file save whose content travels separately. No
 * state is kept here.
 */
#include "velmora/cdp/commands.h"

#include <string>

namespace velmora::cdp {
namespace {

using bridge::Json;

// For example, a missing "url" gives: invalid args `url` for command `plugin:opener|open_url`:
// missing required key `url`.
std::unexpected<std::string> invalid(std::string_view key, std::string_view command,
                                     std::string_view why) {
  return err("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
             "`: " + std::string(why));
}

// The named key, checked for presence and (when `type` is given) its JSON type.
Result<const Json*> required(const Json& args, std::string_view command, const char* key,
                             std::optional<Json::value_t> type, std::string_view type_name) {
  // Arguments that are not an object count as lacking the key. Without this test, at() below would
  // throw instead of giving an error reply.
  if (!args.is_object() || !args.contains(key))
    return invalid(key, command, "missing required key `" + std::string(key) + "`");
  const Json& value = args.at(key);
  // The match is exact, so a JSON null fails a string check. With no type given, any value passes,
  // null included.
  if (type && value.type() != *type) return invalid(key, command, type_name);
  // Points into `args`, so it is valid only while the caller's arguments live unchanged.
  return &value;
}

Result<const std::string*> required_text(const Json& args, std::string_view command,
                                         const char* key) {
  auto value = required(args, command, key, Json::value_t::string, "expected a string");
  if (!value) return std::unexpected(value.error());
  // get_ref throws on another type; the string check above rules that out. The text is not copied.
  return &(*value)->get_ref<const std::string&>();
}

// Success without a value becomes JSON null, so that such commands fit the common result type.
Result<Json> done(Result<void> outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return Json(nullptr);
}

Result<Json> open_url(bridge::Context& ctx, std::string_view command, const Json& args) {
  auto url = required_text(args, command, "url");
  if (!url) return std::unexpected(url.error());
  return done(services::open_url(ctx, **url));
}

Result<Json> reveal_item_in_dir(bridge::Context& ctx, std::string_view command, const Json& args) {
  auto path = required_text(args, command, "path");
  if (!path) return std::unexpected(path.error());
  return done(ctx.platform.reveal_in_folder(**path));
}

// The page's standard Notification object, over the same path as "app:show-notification".
Result<Json> notify(bridge::Context& ctx, std::string_view command, const Json& args) {
  // Keys are checked in turn, so when both are missing the error names the title.
  auto title = required_text(args, command, "title");
  if (!title) return std::unexpected(title.error());
  auto body = required_text(args, command, "body");
  if (!body) return std::unexpected(body.error());
  return done(ctx.platform.notify(**title, **body));
}

// Also checks that "args" is an array, though only the channel is returned: both entry points rely
// on this when they read args.at("args") afterwards. The returned view points into `args`.
Result<std::string_view> ipc_invoke_channel(std::string_view command, const Json& args) {
  auto channel = required_text(args, command, "channel");
  if (!channel) return std::unexpected(channel.error());
  auto list = required(args, command, "args", Json::value_t::array, "expected an array");
  if (!list) return std::unexpected(list.error());
  return std::string_view(**channel);
}

}  // namespace

// Picks the handler by the exact command name. Argument errors return before any handler in the
// core, platform or services is called, and an unknown name falls through to the refusal at the
// end.
Result<Json> run_command(bridge::Context& ctx, const bridge::WindowSizeQuery& window,
                         std::string_view command, const Json& args) {
  if (command == "ipc_invoke") {
    auto channel = ipc_invoke_channel(command, args);
    if (!channel) return std::unexpected(channel.error());
    return bridge::handle_invoke(ctx, window, *channel, args.at("args"));
  }
  if (command == "ipc_send") {
    auto channel = required_text(args, command, "channel");
    if (!channel) return std::unexpected(channel.error());
    // The value must be present but may be of any type, so {"channel": "x", "value": null} is
    // accepted and a call without "value" is refused.
    auto value = required(args, command, "value", std::nullopt, "");
    if (!value) return std::unexpected(value.error());
    return bridge::handle_send(**channel, **value);
  }
  if (command == "plugin:opener|open_url") return open_url(ctx, command, args);
  if (command == "plugin:opener|reveal_item_in_dir") return reveal_item_in_dir(ctx, command, args);
  if (command == "plugin:notification|notify") return notify(ctx, command, args);
  // Our own pages are the only ones that reach the bridge, and the host shows their
  // notifications: the permission is always granted.
  if (command == "plugin:notification|is_permission_granted") return Json(true);
  if (command == "plugin:notification|request_permission") return Json("granted");
  return err("command " + std::string(command) + " not allowed");
}

// Takes the content by value and moves it on, so a large file is not copied again here. The
// command, the argument shape and the channel are all checked before the content is used.
Result<Json> run_save_file_command(bridge::Context& ctx, std::string_view command, const Json& args,
                                   services::SaveFileContent content) {
  if (command != "ipc_invoke") return err("command " + std::string(command) + " not allowed");
  auto channel = ipc_invoke_channel(command, args);
  if (!channel) return std::unexpected(channel.error());
  // Separate content has a meaning for this channel alone; any other is refused, even one that
  // run_command would pass on.
  if (*channel != "p2p:save-file") return err("content apart from the call is for p2p:save-file");
  try {
    return services::save_file(ctx, args.at("args"), std::move(content));
  } catch (const std::exception& e) {
    // An exception from the save becomes an ordinary error result, so the caller has one kind of
    // failure to handle.
    return err(e.what());
  }
}

}  // namespace velmora::cdp
