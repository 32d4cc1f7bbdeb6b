/*
 * Fills a Config from macros fixed at build time and derives the base Content-Security-Policy from
 * the service origin. build_config checks the signer before it builds the policy, so a malformed
 * signer throws and no Config is returned.
 */
#include "velmora/core/config.h"

#include <stdexcept>
#include <string_view>

#include "velmora/build_config.h"

namespace velmora::config {
namespace {

constexpr std::string_view kGoogleSignIn = "https://accounts.google.com";

// True for empty text, so the caller has to check the length itself.
bool is_hex(std::string_view text) {
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !upper) return false;
  }
  return true;
}

// The service origin over its HTTP scheme and over the matching WebSocket scheme.
std::string service_connect_sources(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  // An origin that is empty or only slashes adds no sources.
  if (origin.empty()) return {};
  std::string out(origin);
  if (origin.starts_with("https://")) {
    out += " wss://";
    out += origin.substr(8);
  } else if (origin.starts_with("http://")) {
    out += " ws://";
    out += origin.substr(7);
  }
  return out;
}

}  // namespace

// The origin is inserted without escaping, so it must hold no semicolon, which would end
// connect-src early.
std::string build_csp(const std::string& service_origin) {
  const std::string google(kGoogleSignIn);
  std::string connect =
      "connect-src 'self' http://localhost:* http://127.0.0.1:* https://localhost:* ws: wss:";
  if (auto service = service_connect_sources(service_origin); !service.empty()) {
    connect += " " + service;
  }
  connect += " " + google + " https://www.googleapis.com https://oauth2.googleapis.com";

  const std::string directives[] = {
      "default-src 'self'",
      "script-src 'self' 'unsafe-eval' 'unsafe-inline' " + google +
          " https://*.google.com https://*.gstatic.com",
      "style-src 'self' 'unsafe-inline' " + google + " https://*.gstatic.com",
      "frame-src 'self' " + google,
      "img-src 'self' data: blob: https: http://localhost:* http://127.0.0.1:*",
      connect,
      "media-src 'self' blob: data:",
      "font-src 'self' data: https://fonts.gstatic.com",
  };
  std::string policy;
  for (const auto& d : directives) {
    if (!policy.empty()) policy += "; ";
    policy += d;
  }
  return policy;
}

Config build_config() {
  Config cfg;
  cfg.service_origin = VELMORA_CFG_SERVICE_ORIGIN;
  cfg.service_domain = VELMORA_CFG_SERVICE_DOMAIN;
  cfg.update_manifest_url = VELMORA_CFG_UPDATE_MANIFEST_URL;
  cfg.default_installer_url = VELMORA_CFG_DEFAULT_INSTALLER_URL;
  cfg.update_signer = VELMORA_CFG_UPDATE_SIGNER;
  // An empty signer is accepted. Otherwise it must be exactly 64 hex digits, in either case.
  if (!cfg.update_signer.empty() &&
      (cfg.update_signer.size() != 64 || !is_hex(cfg.update_signer))) {
    throw std::runtime_error("update signer must be 64 hex characters");
  }
  cfg.csp = build_csp(cfg.service_origin);
  return cfg;
}

}  // namespace velmora::config
