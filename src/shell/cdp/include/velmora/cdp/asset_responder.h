// Answers the paused requests of our origin from the asset table (Fetch domain).
#pragma once
#include <string_view>

#include "velmora/cdp/session.h"
#include "velmora/core/assets.h"

namespace velmora::cdp {

// The params of "Fetch.fulfillRequest" (without "requestId") for one request: the asset
// with its type, the page's content security policy as a header for HTML, 404 for unknown
// paths and for URLs that are not ours, 405 for methods other than GET and HEAD.
Json answer_request(const assets::Table& table, const assets::ServeOptions& options,
                    std::string_view url, std::string_view method);

// The "Fetch.enable" params that pause every request of our origin, and only those.
Json fetch_patterns();

}  // namespace velmora::cdp
