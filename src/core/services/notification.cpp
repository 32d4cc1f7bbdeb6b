// "app:show-notification": a system notification with exactly the page's title and body.
#include "velmora/core/services.h"

namespace velmora::services {

// Checks the payload in a fixed order and answers with the reason of the first check that fails,
// so the platform is called only with two strings, either of which may be empty. Its own failure
// comes back in the same ok/reason shape.
Json show_notification(Context& ctx, const Json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_object()) {
    return Json{{"ok", false}, {"reason", "invalid-payload"}};
  }
  const Json& request = args[0];
  const auto title = request.find("title");
  if (title == request.end() || !title->is_string()) {
    return Json{{"ok", false}, {"reason", "invalid-title"}};
  }
  const auto body = request.find("body");
  if (body == request.end() || !body->is_string()) {
    return Json{{"ok", false}, {"reason", "invalid-body"}};
  }
  if (auto shown = ctx.platform.notify(title->get<std::string>(), body->get<std::string>());
      !shown) {
    return Json{{"ok", false}, {"reason", shown.error()}};
  }
  return Json{{"ok", true}};
}

}  // namespace velmora::services
