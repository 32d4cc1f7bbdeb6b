// Reading URLs the way the browser that finally opens them does, so that a check made here
// holds for the address actually visited.
#pragma once
#include <string>
#include <string_view>

#include "velmora/core/result.h"

namespace velmora::url {

// An http or https URL as parsed by libcurl's URL API (RFC 3986 with the browsers' host
// rules: percent-escapes in the host decoded, numeric IPv4 forms normalised, IPv6 literals
// kept in brackets). Its host must be one a browser can reach: a DNS name (letters, digits
// and hyphens, or an internationalised name that IDNA accepts), an IPv4 address in any form
// browsers read, or a bracketed IPv6 address without a zone.
struct WebUrl {
  std::string scheme;  // lower case
  std::string host;    // as parsed, not lower-cased
  bool has_userinfo = false;
};
Result<WebUrl> parse_web(std::string_view url);

// A "mailto:" or "tel:" address: scheme ":" then an RFC 3986 path, query and fragment with
// no authority, percent-escapes well formed, and UTF-8 text allowed as in an IRI. Answers
// the scheme in lower case.
Result<std::string> parse_opaque(std::string_view url);

// Browsers drop tabs and newlines inside URLs, read "\" as "/" and trim spaces, so a URL
// holding any of these (or another control character) can name another place than the one
// parsed here.
bool has_ambiguous_characters(std::string_view url);

// What the desktop's opener may be handed: a well-formed http, https, mailto or tel URL.
Result<void> check_openable(std::string_view url);

}  // namespace velmora::url
