// The fixed origin the web interface is served under. It must never change: local storage,
// IndexedDB and the device keys belong to it. The name cannot resolve (".invalid"), so no
// request of it can reach the network even if interception failed; the scheme makes the
// pages a secure context.
#pragma once
#include <string>
#include <string_view>

namespace velmora::cdp {

inline constexpr std::string_view kOrigin = "https://app.velmora.invalid";

// True for an absolute URL whose origin is exactly kOrigin (no user, no port).
bool is_own_origin(std::string_view url);
// "index.html" → "https://app.velmora.invalid/index.html".
std::string page_url(std::string_view page);
// The decoded path of an own-origin URL ("/messages/[friendId].html"); empty when the URL
// is not ours or its path does not decode to clean text.
std::string own_path(std::string_view url);

}  // namespace velmora::cdp
