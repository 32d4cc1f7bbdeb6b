/*
 * Pins the content security policy text that build_csp makes from a service origin, and the
 * settings build_config compiles in. One test compares a whole policy character by character, the
 * next checks just the connect-src part for several origins, and the last ties both functions
 * together by requiring cfg.csp to equal build_csp of the configured origin.
 */
#include "velmora/core/config.h"

#include <gtest/gtest.h>

namespace velmora::config {
namespace {

constexpr const char* kHttpPolicy =
    "default-src 'self'; "
    "script-src 'self' 'unsafe-eval' 'unsafe-inline' https://accounts.google.com "
    "https://*.google.com https://*.gstatic.com; "
    "style-src 'self' 'unsafe-inline' https://accounts.google.com https://*.gstatic.com; "
    "frame-src 'self' https://accounts.google.com; "
    "img-src 'self' data: blob: https: http://localhost:* http://127.0.0.1:*; "
    "connect-src 'self' http://localhost:* http://127.0.0.1:* https://localhost:* ws: wss: "
    "http://127.0.0.1:5050 ws://127.0.0.1:5050 https://accounts.google.com "
    "https://www.googleapis.com https://oauth2.googleapis.com; "
    "media-src 'self' blob: data:; "
    "font-src 'self' data: https://fonts.gstatic.com";

TEST(Config, PolicyForAnHttpServiceOrigin) {
  EXPECT_EQ(build_csp("http://127.0.0.1:5050"), kHttpPolicy);
}

TEST(Config, ServiceOriginIsListedWithItsWebSocketScheme) {
  // An https origin must be paired with wss and an http one with ws. The spaces around each
  // expected text force whole entries to match, so in the third case a kept trailing slash would
  // fail.
  const std::pair<std::string, std::string> cases[] = {
      {"https://api.velmora.app", " https://api.velmora.app wss://api.velmora.app "},
      {"http://localhost:5050", " http://localhost:5050 ws://localhost:5050 "},
      {"https://api.velmora.app/", " https://api.velmora.app wss://api.velmora.app "},
  };
  for (const auto& [origin, expected] : cases) {
    const std::string policy = build_csp(origin);
    const auto connect = policy.find("connect-src");
    // Cutting at the next directive keeps a match elsewhere in the policy from passing the test.
    const auto media = policy.find("; media-src");
    ASSERT_NE(connect, std::string::npos);
    EXPECT_NE(policy.substr(connect, media - connect).find(expected), std::string::npos) << policy;
  }
}

TEST(Config, CompiledInSettings) {
  const Config cfg = build_config();
  EXPECT_EQ(cfg.product_name, "Velmora");
  EXPECT_EQ(cfg.version, "0.1.8");
  EXPECT_EQ(cfg.app_id, "com.velmora.desktop.ostra");
  EXPECT_EQ(cfg.window.label, "main");
  EXPECT_EQ(cfg.window.title, "Velmora");
  EXPECT_EQ(cfg.window.width, 1280);
  EXPECT_EQ(cfg.window.min_height, 640);
  EXPECT_FALSE(cfg.service_origin.empty());
  EXPECT_EQ(cfg.csp, build_csp(cfg.service_origin));
}

}  // namespace
}  // namespace velmora::config
