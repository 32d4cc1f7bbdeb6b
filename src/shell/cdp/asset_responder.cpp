/*
 * Turns one paused request into the reply that fulfils it: the URL is reduced to a path, the
 * method is checked, the asset table is asked, and the result is packed as a status, headers and a
 * base64 body. Refusals and failures take a shorter route through a plain text reply. Nothing is
 * kept between calls; the request patterns built at the end decide which requests get here.
 */
#include "velmora/cdp/asset_responder.h"

#include <cstdio>

#include "velmora/cdp/origin.h"
#include "velmora/core/base64.h"

namespace velmora::cdp {
namespace {

// Without an explicit charset Chromium may guess one for pages and for the scripts they
// load, which would garble the interface's Turkish texts.
std::string with_charset(const std::string& content_type) {
  // "text/html" becomes "text/html; charset=utf-8", while "image/png" passes through unchanged.
  if (content_type.starts_with("text/") || content_type == "application/json" ||
      content_type == "image/svg+xml")
    return content_type + "; charset=utf-8";
  return content_type;
}

Json header(std::string_view name, std::string_view value) {
  return {{"name", name}, {"value", value}};
}

// The body is base64 because the protocol carries it that way inside JSON; "no-store" keeps an
// error from being cached in place of an asset.
Json plain(int status, std::string_view text) {
  return {{"responseCode", status},
          {"responseHeaders", Json::array({header("Content-Type", "text/plain; charset=utf-8"),
                                           header("Cache-Control", "no-store")})},
          {"body", base64::encode(text)}};
}

}  // namespace

Json answer_request(const assets::Table& table, const assets::ServeOptions& options,
                    std::string_view url, std::string_view method) {
  const std::string path = own_path(url);
  // Tested before the method, so a POST to a foreign URL gets 404, not 405.
  if (path.empty()) return plain(404, "not found");
  if (method != "GET" && method != "HEAD") return plain(405, "method not allowed");
  assets::Response response = assets::serve(table, path, options);
  if (response.status != 200) {
    // The detail goes to stderr alone; the page gets a fixed short text with the same status.
    std::fprintf(stderr, "%s\n",
                 (response.error.empty() ? "asset not found: " + path : response.error).c_str());
    return plain(response.status, response.status == 404 ? "not found" : "asset unreadable");
  }
  Json headers = Json::array({header("Content-Type", with_charset(response.content_type)),
                              header("X-Content-Type-Options", "nosniff"),
                              // A new version's files must replace the old ones at once.
                              header("Cache-Control", "no-cache")});
  if (!response.csp.empty()) headers.push_back(header("Content-Security-Policy", response.csp));
  // HEAD gets the status and headers of the matching GET, with an empty body.
  return {{"responseCode", 200},
          {"responseHeaders", std::move(headers)},
          {"body", method == "HEAD" ? std::string() : base64::encode(response.body)}};
}

Json fetch_patterns() {
  return {{"patterns", Json::array({{{"urlPattern", std::string(kOrigin) + "/*"},
                                     {"requestStage", "Request"}}})}};
}

}  // namespace velmora::cdp
