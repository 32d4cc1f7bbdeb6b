// The bridge dispatcher: routes a channel name from the page to its service.
#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "velmora/core/config.h"
#include "velmora/core/platform.h"
#include "velmora/core/result.h"
#include "velmora/core/store_file.h"

namespace velmora::bridge {

using Json = nlohmann::json;  // std::map objects: members come out in ascending byte order

struct WindowSize {
  unsigned width = 0;
  unsigned height = 0;
};

// Everything a service may use. One per process; services keep no state of their own.
struct Context {
  const config::Config& config;
  platform::Platform& platform;
  store::StoreFile& store;
};

// Asks the shell for the calling window's outer size in physical pixels.
using WindowSizeQuery = std::function<Result<WindowSize>()>;

// A reply is a JSON value (the page's promise resolves) or an error text (it rejects).
Result<Json> handle_invoke(Context& ctx, const WindowSizeQuery& window, std::string_view channel,
                           const Json& args);
Json handle_send(std::string_view channel, const Json& value);

// Argument i as text: present only when args is an array with more than i elements
// and element i is a JSON string. Never converts other types.
const std::string* arg_text(const Json& args, std::size_t i);

}  // namespace velmora::bridge
