#include "velmora/core/url.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "velmora/core/base64.h"

namespace velmora::url {
namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 3986 pchar plus "/" "?" (path and query) without "%": unreserved, sub-delims, ":" "@".
bool is_uri_char(char c) {
  static constexpr std::string_view kOthers = "-._~!$&'()*+,;=:@/?";
  return is_alpha(c) || is_digit(c) || kOthers.find(c) != std::string_view::npos;
}

}  // namespace

bool has_ambiguous_characters(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '\\') return true;
  }
  return false;
}

Result<WebUrl> parse_web(std::string_view url) {
  if (has_ambiguous_characters(url)) return err("url is not well formed");
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return err("out of memory");
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return err("url is not well formed");
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || value == nullptr) {
      return std::nullopt;
    }
    std::string out(value);
    curl_free(value);
    return out;
  };
  WebUrl parsed;
  parsed.scheme = lower_ascii(part(CURLUPART_SCHEME).value_or(""));
  if (parsed.scheme != "http" && parsed.scheme != "https") return err("url is not http or https");
  parsed.host = part(CURLUPART_HOST).value_or("");
  if (parsed.host.empty()) return err("url has no host");
  parsed.has_userinfo = part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value();
  return parsed;
}

Result<std::string> parse_opaque(std::string_view url) {
  if (has_ambiguous_characters(url)) return err("url is not well formed");
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) {
    return err("url has no scheme");
  }
  for (char c : url.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return err("url has no scheme");
    }
  }
  const std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) return err("url has an authority");
  bool in_fragment = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '%') {
      if (i + 2 >= rest.size() || !is_hex(rest[i + 1]) || !is_hex(rest[i + 2])) {
        return err("url has a broken percent-escape");
      }
      i += 2;
    } else if (c == '#') {
      if (in_fragment) return err("url is not well formed");
      in_fragment = true;
    } else if (static_cast<unsigned char>(c) < 0x80 && !is_uri_char(c)) {
      return err("url is not well formed");
    }
  }
  if (!base64::is_valid_utf8(
          std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()))) {
    return err("url is not well formed");
  }
  return lower_ascii(url.substr(0, colon));
}

Result<void> check_openable(std::string_view url) {
  const std::size_t colon = url.find(':');
  const std::string scheme =
      lower_ascii(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  if (scheme == "http" || scheme == "https") {
    if (auto parsed = parse_web(url); !parsed) return err(parsed.error());
    return {};
  }
  if (scheme == "mailto" || scheme == "tel") {
    if (auto parsed = parse_opaque(url); !parsed) return err(parsed.error());
    return {};
  }
  return err("url is not allowed");
}

}  // namespace velmora::url
