// "shell:open-external": only links to the service itself or to this machine leave the
// host, and they go to the desktop's URL opener unchanged.
#include <string>
#include <string_view>

#include "velmora/core/services.h"

namespace velmora::services {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Browsers drop tabs and newlines inside URLs, read "\" as "/" and trim spaces, so a URL
// holding any of these can name another host than the one checked here.
bool has_ambiguous_characters(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '\\') return true;
  }
  return false;
}

// Non-ASCII host text is mapped by IDNA (a full-width dot becomes "."), so it is refused.
bool has_non_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

bool is_url_allowed(std::string_view url, std::string_view service_domain) {
  if (has_ambiguous_characters(url)) return false;
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string_view::npos || has_non_ascii(authority)) return false;
  const std::string host = lower_ascii(authority.substr(0, authority.find(':')));
  if (host.empty()) return false;
  if (host == "localhost" || host == "127.0.0.1") return true;

  const std::string domain = lower_ascii(service_domain);
  if (domain.empty()) return false;
  return host == domain || host.ends_with("." + domain);
}

Json open_external(Context& ctx, const Json& args) {
  const std::string* url = bridge::arg_text(args, 0);
  if (url == nullptr) return Json{{"ok", false}};
  if (!is_url_allowed(*url, ctx.config.service_domain)) {
    return Json{{"ok", false}, {"reason", "url is not allowed"}};
  }
  if (auto opened = ctx.platform.open_url(*url); !opened) {
    return Json{{"ok", false}, {"reason", opened.error()}};
  }
  return Json{{"ok", true}};
}

}  // namespace velmora::services
