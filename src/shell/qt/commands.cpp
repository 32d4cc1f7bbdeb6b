/*
 * Routes a command name and its JSON arguments from a page to the bridge core or to the platform's
 * URL opener. run_command() picks the branch, required() checks each key, and failures come back
 * as error text, not exceptions. Web links take the core's "shell:open-external" channel through
 * open_in_browser(), while mail and phone links go directly to the platform.
 */
#include "commands.h"

#include <string>

namespace velmora::shell {
namespace {

using bridge::Json;

std::unexpected<std::string> invalid(std::string_view key, std::string_view command,
                                     std::string_view why) {
  return err("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
             "`: " + std::string(why));
}

// The named key, checked for presence and (when `type` is given) its JSON type.
Result<const Json*> required(const Json& args, std::string_view command, const char* key,
                             std::optional<Json::value_t> type, std::string_view type_name) {
  if (!args.is_object() || !args.contains(key))
    return invalid(key, command, "missing required key `" + std::string(key) + "`");
  const Json& value = args.at(key);
  // Without a type any value passes, an explicit null included; only a missing key is refused.
  if (type && value.type() != *type) return invalid(key, command, type_name);
  // Points into `args`, so the result is valid only as long as the caller's JSON lives.
  return &value;
}

Result<Json> open_url(bridge::Context& ctx, const Json& args) {
  auto url =
      required(args, "plugin:opener|open_url", "url", Json::value_t::string, "expected a string");
  if (!url) return std::unexpected(url.error());
  const std::string& text = (*url)->get_ref<const std::string&>();
  const auto scheme_end = text.find(':');
  const std::string scheme = scheme_end == std::string::npos ? "" : text.substr(0, scheme_end);
  if (scheme == "http" || scheme == "https") {
    Json reply = open_in_browser(ctx, text);
    // The core answers with an object, but this command reports success as null and failure as an
    // error, so "ok" and "reason" are translated. A reply lacking "ok" counts as refused.
    if (reply.value("ok", false)) return Json(nullptr);
    return err(reply.value("reason", std::string("url is not allowed")));
  }
  if (scheme == "mailto" || scheme == "tel") {
    // These schemes do not pass through the external-link service; the two names tested above are
    // the whole check made here.
    auto opened = ctx.platform.open_url(text);
    if (!opened) return std::unexpected(opened.error());
    return Json(nullptr);
  }
  return err("url is not allowed");
}

}  // namespace

Json open_in_browser(bridge::Context& ctx, const std::string& url) {
  // The external-link service needs no window; its allow-list decides.
  const bridge::WindowSizeQuery no_window = [] {
    return Result<bridge::WindowSize>(err("no window"));
  };
  auto reply = bridge::handle_invoke(ctx, no_window, "shell:open-external", Json::array({url}));
  // A failed call is folded into the same {"ok", "reason"} shape as a refusal, so callers have a
  // single form to read.
  return reply ? *reply : Json{{"ok", false}, {"reason", reply.error()}};
}

Result<Json> run_command(bridge::Context& ctx, const bridge::WindowSizeQuery& window,
                         std::string_view command, const Json& args) {
  if (command == "ipc_invoke") {
    auto channel = required(args, command, "channel", Json::value_t::string, "expected a string");
    if (!channel) return std::unexpected(channel.error());
    // The type check comes before the core is called, so handle_invoke receives an array here,
    // possibly an empty one.
    auto list = required(args, command, "args", Json::value_t::array, "expected an array");
    if (!list) return std::unexpected(list.error());
    return bridge::handle_invoke(ctx, window, (*channel)->get_ref<const std::string&>(), **list);
  }
  if (command == "ipc_send") {
    auto channel = required(args, command, "channel", Json::value_t::string, "expected a string");
    if (!channel) return std::unexpected(channel.error());
    // No type is asked for: a page may send any JSON value, null too, as long as the key is there.
    auto value = required(args, command, "value", std::nullopt, "");
    if (!value) return std::unexpected(value.error());
    return bridge::handle_send((*channel)->get_ref<const std::string&>(), **value);
  }
  if (command == "plugin:opener|open_url") return open_url(ctx, args);
  return err("command " + std::string(command) + " not allowed");
}

}  // namespace velmora::shell
