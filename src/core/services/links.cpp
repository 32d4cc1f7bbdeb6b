// Links that leave the host. "shell:open-external" opens only the service's own addresses
// and this machine's; the opener service opens any well-formed http, https, mailto or tel
// address. Either way the URL goes to the desktop's opener unchanged, as one argument.
#include <string>
#include <string_view>

#include "velmora/core/services.h"
#include "velmora/core/url.h"

namespace velmora::services {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Letters, digits, "-" and dots between non-empty labels: anything else in a host (an IPv6
// literal, text the browser would map through IDNA, a trailing dot) is not one of ours.
bool is_plain_host(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  char previous = '.';
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

}  // namespace

bool is_url_allowed(std::string_view url, std::string_view service_domain) {
  // The scheme exactly as written: lower-case "https://" or "http://".
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  auto parsed = url::parse_web(url);
  if (!parsed || parsed->has_userinfo) return false;
  const std::string host = lower_ascii(parsed->host);
  if (!is_plain_host(host)) return false;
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

Result<void> open_url(Context& ctx, const std::string& url) {
  if (!url::check_openable(url)) return err("url is not allowed");
  return ctx.platform.open_url(url);
}

}  // namespace velmora::services
