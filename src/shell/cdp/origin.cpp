/*
 * Decides whether a URL belongs to the host's own origin and converts between such URLs and page
 * paths. The shared prefix test also needs a boundary after the origin, so a longer host name that
 * merely starts with it is refused.
 */
#include "velmora/cdp/origin.h"

namespace velmora::cdp {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The part after the origin: empty, or starting with '/', '?' or '#'.
bool rest_after_origin(std::string_view url, std::string_view& rest) {
  if (!url.starts_with(kOrigin)) return false;
  rest = url.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

bool is_own_origin(std::string_view url) {
  std::string_view rest;
  return rest_after_origin(url, rest);
}

std::string page_url(std::string_view page) {
  std::string url(kOrigin);
  url += '/';
  url += page;
  return url;
}

std::string own_path(std::string_view url) {
  std::string_view rest;
  if (!rest_after_origin(url, rest)) return {};
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return "/";
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // "%2F" gives 2 * 16 + 15 = 47, a '/'. A '%' without two hex digits after it makes the whole
    // path empty, as does a decoded NUL below.
    const int hi = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(rest[i + 2]) : -1;
    if (lo < 0) return {};
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return {};
    path += c;
    i += 2;
  }
  return path;
}

}  // namespace velmora::cdp
