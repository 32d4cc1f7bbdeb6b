/*
 * Checks a URL by its scheme and refuses what a browser might read differently. check_openable
 * sends http and https to parse_web, which lets libcurl split the URL and then tests the host as a
 * browser would resolve it; mailto and tel go to parse_opaque, a hand-written scan that returns
 * the scheme. Both parsers start with has_ambiguous_characters, and their later steps count on it.
 * The host test maps the name with libidn2 first and then judges the result as an IPv4 address or
 * a DNS name.
 */
#include "velmora/core/url.h"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "velmora/core/base64.h"

namespace velmora::url {
namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// Changes ASCII letters only and ignores the locale; bytes from 0x80 up stay as they are.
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

// Empty labels are kept: "a..b" gives "a", "", "b", and an empty host gives one empty part. The
// result is therefore never empty, and callers use back() on it without a check. The parts are
// views into the host's own storage.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t dot = host.find('.', at);
    parts.push_back(host.substr(at, dot == std::string_view::npos ? dot : dot - at));
    if (dot == std::string_view::npos) return parts;
    at = dot + 1;
  }
}

// The browsers' IPv4 number: decimal, "0x" hexadecimal or "0" octal, 0 for a bare "0x".
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    // "010" becomes "10" in base 8, so 8. "08" fails at the radix check below, and a lone "0"
    // stays decimal.
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (is_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && is_hex(c)) {
      digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Capping at 2^32 keeps the next multiplication well inside 64 bits, so a long run of digits
    // cannot wrap round to a small value. The capped value still fails the limits in is_ipv4.
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;  // too large anyway
  }
  return value;
}

std::vector<std::string_view> ipv4_parts(std::string_view host) {
  auto parts = split_dots(host);
  // One final dot is dropped, so "1.2.3.4." has four parts. With two dots an empty part remains,
  // which ipv4_number refuses.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// A host whose last label is a number is an IPv4 address to a browser, or nothing.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

bool is_ipv4(std::string_view host) {
  const auto parts = ipv4_parts(host);
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = ipv4_number(part);
    if (!number) return false;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
  }
  return numbers.back() < (std::uint64_t{1} << (8 * (5 - numbers.size())));
}

// Letters, digits and "-" in labels of 1 to 63 bytes that neither start nor end with "-",
// at most 253 bytes in all; one final dot (the root) is allowed.
bool is_dns_name(std::string_view host) {
  // Only one dot goes: "a.." becomes "a.", whose empty last label is refused below.
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  for (std::string_view label : split_dots(host)) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!is_alpha(c) && !is_digit(c) && c != '-') return false;
    }
  }
  return true;
}

// What a browser can turn into a place to connect to: a bracketed IPv6 address without a
// zone, a valid IPv4 address in any of its forms, or a DNS name (IDNA mapped and checked,
// "xn--" labels decoded and checked as well). Anything else the browser refuses, or worse,
// reads differently.
bool is_browsable_host(std::string_view host, bool has_zone) {
  if (host.starts_with('[')) return !has_zone;  // the URL parser has checked the address
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    // NUL is refused here too, so c_str() below hands over the whole host.
    if (u <= 0x20 || u == 0x7f) return false;  // IDNA would drop some of them silently
  }
  const std::string text(host);
  uint8_t* mapped = nullptr;
  // Nontransitional mapping keeps a letter such as "ß" in an "xn--" label; turning it into "ss"
  // would name a different host.
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(text.c_str()), &mapped,
                                IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) return false;
  const std::string ascii(reinterpret_cast<const char*>(mapped));
  idn2_free(mapped);
  // The mapped text is what counts: fullwidth digits, for example, become ASCII digits and can
  // turn a name into an IPv4 address.
  if (ends_in_a_number(ascii)) return is_ipv4(ascii);
  return is_dns_name(ascii);
}

}  // namespace

// Browsers take a backslash for a slash in web URLs and drop tabs and newlines, so such a URL
// could split differently there than in libcurl. Bytes from 0x80 up pass.
bool has_ambiguous_characters(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '\\') return true;
  }
  return false;
}

// Fails on a bad URL, another scheme or an unusable host. A user name or password does not fail
// the parse; it is reported through has_userinfo.
Result<WebUrl> parse_web(std::string_view url) {
  if (has_ambiguous_characters(url)) return err("url is not well formed");
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return err("out of memory");
  const std::string text(url);
  // With no flags set libcurl guesses no scheme, so "example.com" alone fails here.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return err("url is not well formed");
  }
  // Copies the part and frees libcurl's string. A part the URL lacks gives nullopt, which the zone
  // and userinfo tests below rely on.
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
  if (!is_browsable_host(parsed.host, part(CURLUPART_ZONEID).has_value())) {
    return err("url has an invalid host");
  }
  parsed.has_userinfo = part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value();
  return parsed;
}

// Returns the scheme in lower case, so "MAILTO:a%40b" gives "mailto". The rest is checked but
// neither decoded nor returned.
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
      // Both hex digits must lie inside the text: in "a%4" the index i + 2 is 3, equal to the
      // size, so it is refused before any read.
      if (i + 2 >= rest.size() || !is_hex(rest[i + 1]) || !is_hex(rest[i + 2])) {
        return err("url has a broken percent-escape");
      }
      i += 2;
    } else if (c == '#') {
      if (in_fragment) return err("url is not well formed");
      // A fragment may not contain a second "#", so the first one has to be remembered.
      in_fragment = true;
    } else if (static_cast<unsigned char>(c) < 0x80 && !is_uri_char(c)) {
      return err("url is not well formed");
    }
  }
  // The loop lets bytes from 0x80 up through one by one; here they must form valid UTF-8 together.
  if (!base64::is_valid_utf8(
          std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()))) {
    return err("url is not well formed");
  }
  return lower_ascii(url.substr(0, colon));
}

// An allow list: a scheme not named here is refused. Without a colon the scheme is empty and ends
// in the same refusal.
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
