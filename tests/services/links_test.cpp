#include <gtest/gtest.h>

#include "fake_platform.h"
#include "velmora/core/services.h"

namespace velmora {
namespace {

using bridge::Json;

// Each URL through both doors: the opener service (any well-formed http, https, mailto or
// tel address) and the "shell:open-external" allow-list (the service domain and this
// machine only).
struct UrlCase {
  const char* url;
  bool opens;    // plugin:opener|open_url
  bool allowed;  // shell:open-external
};

void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.url));
}

class Links : public ::testing::TestWithParam<UrlCase> {};

TEST_P(Links, OpenerAndAllowListDecideOnTheParsedUrl) {
  const UrlCase& c = GetParam();
  testing::FakeHost host;
  auto opened = services::open_url(host.ctx, c.url);
  EXPECT_EQ(opened.has_value(), c.opens);
  if (c.opens) {
    EXPECT_EQ(host.platform.opened, std::vector<std::string>{c.url});  // unchanged, one argument
  } else {
    EXPECT_EQ(opened.error(), "url is not allowed");
    EXPECT_TRUE(host.platform.opened.empty());
  }
  EXPECT_EQ(services::is_url_allowed(c.url, "velmora.app"), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Links,
    ::testing::Values(
        UrlCase{"https://velmora.app/", true, true}, UrlCase{"https://velmora.app", true, true},
        UrlCase{"http://velmora.app/x?y#z", true, true},
        UrlCase{"https://VELMORA.App/Path", true, true},  // host case does not matter
        UrlCase{"HTTPS://velmora.app/", true, false},  // the allow-list wants the scheme as written
        UrlCase{"Https://velmora.app/", true, false},
        UrlCase{"https://cdn.velmora.app:8443/file", true, true},  // subdomain with a port
        UrlCase{"https://a.b.velmora.app/", true, true},
        UrlCase{"https://evilvelmora.app/", true, false},  // ends with the text, no dot before it
        UrlCase{"https://velmora.app.evil.com/", true, false},
        // Third-party links open; only the allow-list refuses them.
        UrlCase{"https://example.com/haber?id=1", true, false},
        UrlCase{"https://tr.wikipedia.org/wiki/\xC4\xB0stanbul", true, false},
        // "?" or "#" ends the host: these go to evil.example, whatever follows.
        UrlCase{"https://evil.example?.velmora.app", true, false},
        UrlCase{"https://evil.example#.velmora.app", true, false},
        UrlCase{"https://evil.example/?.velmora.app", true, false},
        UrlCase{"https://velmora.app?x=1", true, true},  // and so this one is the service's own
        UrlCase{"https://velmora.app#top", true, true},
        // User information before the host.
        UrlCase{"https://velmora.app@evil.example/", true, false},
        UrlCase{"https://user@velmora.app/", true, false},
        UrlCase{"https://user:pw@velmora.app/", true, false},
        UrlCase{"https://evil.com/@velmora.app", true, false},  // "@" in the path: host evil.com
        UrlCase{"https://velmora.app/@x", true, true},
        // Percent-escapes in the host are decoded as a browser decodes them.
        UrlCase{"https://velmora%2Eapp/", true, true},
        UrlCase{"https://evil.example%2Evelmora.app/", true, true},  // a subdomain of ours
        UrlCase{"https://velmora%2Eapp%2E/", true, false},           // a trailing dot
        UrlCase{"https://velmora.app%2Eevil.example/", true, false},
        UrlCase{"https://evil.example%252E.velmora.app/", false, false},  // "%2E" stays: no host
        UrlCase{"https://evil.example%2F.velmora.app/", false, false},    // no browser reads it
        UrlCase{"https://evil.example%3F.velmora.app/", false, false},
        UrlCase{"https://velmora.app./", true, false},  // trailing dot
        UrlCase{"http://localhost/", true, true}, UrlCase{"http://localhost:5173/app", true, true},
        UrlCase{"https://LOCALHOST:1/", true, true}, UrlCase{"http://127.0.0.1/", true, true},
        UrlCase{"http://127.0.0.1:5050/api", true, true}, UrlCase{"http://127.0.0.2/", true, false},
        UrlCase{"http://0x7f.0.0.1/", true, true},  // the browser reads it as 127.0.0.1
        // IPv6 literals are never on the list.
        UrlCase{"http://[::1]/", true, false}, UrlCase{"http://[::1]:5050/", true, false},
        UrlCase{"http://[::ffff:127.0.0.1]/", true, false},
        UrlCase{"https://[::1]@velmora.app/", true, false},
        UrlCase{"http://[v1.velmora.app]/", false, false}, UrlCase{"https:///", false, false},
        UrlCase{"https://", false, false},  // empty host
        UrlCase{"https://:443/", false, false}, UrlCase{"https://velmora.app:99999/", false, false},
        UrlCase{"ftp://velmora.app/", false, false}, UrlCase{"javascript:alert(1)", false, false},
        UrlCase{"file:///etc/passwd", false, false}, UrlCase{"data:text/html,x", false, false},
        UrlCase{"//velmora.app/", false, false}, UrlCase{"", false, false},
        UrlCase{" https://velmora.app/", false, false},
        // A browser reads "\" as "/", drops tabs and newlines, stops at spaces: such URLs
        // could reach another host than the one checked.
        UrlCase{"https://evil.example\\.velmora.app/", false, false},
        UrlCase{"https://velmora.app\\@evil.example/", false, false},
        UrlCase{"https://evil.example\t.velmora.app/", false, false},
        UrlCase{"https://evil.example\n.velmora.app/", false, false},
        UrlCase{"https://velmora.app/a b", false, false},
        UrlCase{"https://velmora.app/\x7f", false, false},
        UrlCase{"https://velmora.app/\x01", false, false},
        // Non-ASCII in the host is mapped by the browser (U+FF0E is a dot): never ours.
        UrlCase{"https://evil.example\xEF\xBC\x8Evelmora.app/", true, false},
        UrlCase{"https://velmora.app/%C5%9Fehir", true, true},
        UrlCase{"https://velmora.app/\xC5\x9F", true, true},
        // Only hosts a browser can reach go out: percent-escapes decoded once, then a DNS name
        // (IDNA mapped and checked, "xn--" labels too), an IPv4 address or bracketed IPv6.
        UrlCase{"https://velmora%2eapp/", true, true}, UrlCase{"https://a%zz.com/", false, false},
        UrlCase{"https://%zz/", false, false}, UrlCase{"https://a%2520b.com/", false, false},
        UrlCase{"https://a%2/", false, false}, UrlCase{"https://%FF.com/", false, false},
        UrlCase{"https://a%7F.com/", false, false},  // a raw DEL once decoded
        UrlCase{"https://a%7f.velmora.app/", false, false}, UrlCase{"https://a%00b/", false, false},
        UrlCase{"https://a%01b.com/", false, false}, UrlCase{"https://%E3%80%82/", false, false},
        UrlCase{"https://%C3%BC.com/", true, false},    // "ü.com"
        UrlCase{"https://a%C2%ADb.com/", true, false},  // a soft hyphen, dropped by IDNA
        UrlCase{"https://t\u00FCrk\u00E7e.com.tr/", true, false},
        UrlCase{"https://xn--trke-2oa7j.com/", true, false},
        UrlCase{"https://XN--TRKE-2OA7J.com/", true, false},
        UrlCase{"https://xn--zca.de/", true, false}, UrlCase{"https://xn--a/", false, false},
        UrlCase{"https://xn--a.velmora.app/", false, false},
        UrlCase{"https://xn--.com/", false, false}, UrlCase{"https://xn--1ug.com/", false, false},
        UrlCase{"https://\xE2\x80\x8D.com/", false, false},  // a lone zero-width joiner
        UrlCase{"https://a_b.velmora.app/", false, false}, UrlCase{"https://-a.com/", false, false},
        UrlCase{"https://a-.com/", false, false}, UrlCase{"https://a..velmora.app/", false, false},
        UrlCase{"https://a-b.velmora.app/", true, true},
        UrlCase{
            "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.velmora.app/",
            true, true},  // 63 bytes, the longest label
        UrlCase{
            "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.velmora.app/",
            false, false},
        UrlCase{"https://1.2.3.4a/", true, false},  // a name: the last label is no number
        UrlCase{"https://1.2.3.4.5/", false, false}, UrlCase{"https://0x100000000/", false, false},
        UrlCase{"https://4294967296/", false, false}, UrlCase{"https://4294967295/", true, false},
        UrlCase{"https://1.2.3.256/", false, false}, UrlCase{"https://256.1.1.1/", false, false},
        UrlCase{"https://1.2.3.09/", false, false}, UrlCase{"https://08.1.1.1/", false, false},
        UrlCase{"https://0.0.0.0x100/", false, false}, UrlCase{"https://velmora.09/", false, false},
        UrlCase{"https://velmora.0x/", false, false}, UrlCase{"https://1.2.3.4./", true, false},
        UrlCase{"https://1.256/", true, false},  // 1.0.1.0
        UrlCase{"http://0x7f.1/", true, true}, UrlCase{"http://2130706433/", true, true},
        UrlCase{"http://017700000001/", true, true},
        UrlCase{"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", true, false},  // fullwidth
        UrlCase{"http://[fe80::1%25eth0]/", false, false},
        UrlCase{"http://[1::2::3]/", false, false}, UrlCase{"http://[::1.2.3.4]/", true, false},
        // mailto: and tel: through the opener only, checked by the same rules.
        UrlCase{"mailto:ayse@example.com", true, false},
        UrlCase{"mailto:ayse@velmora.app?subject=Merhaba%20d%C3%BCnya&body=%C5%9F", true, false},
        UrlCase{"MAILTO:ayse@example.com", true, false}, UrlCase{"mailto:", true, false},
        UrlCase{"tel:+90-555-123-4567", true, false}, UrlCase{"tel:+905551234567", true, false},
        UrlCase{"mailto:ay se@example.com", false, false},
        UrlCase{"mailto:ayse@example.com\n", false, false},
        UrlCase{"mailto:a%zz@example.com", false, false}, UrlCase{"tel:+90%2", false, false},
        UrlCase{"mailto://evil.example/x", false, false},
        UrlCase{"mailto:a@b<script>", false, false}, UrlCase{"tel:1#2#3", false, false},
        UrlCase{"mailto:a@b\\c", false, false}, UrlCase{"mailto:\xff", false, false},
        UrlCase{"tel", false, false}));

TEST(AllowList, EmptyServiceDomainAllowsOnlyThisMachine) {
  EXPECT_FALSE(services::is_url_allowed("https://x./", ""));
  EXPECT_FALSE(services::is_url_allowed("https://velmora.app/", ""));
  EXPECT_TRUE(services::is_url_allowed("http://localhost:3000/", ""));
}

TEST(OpenExternal, RepliesForEachOutcome) {
  testing::FakeHost host;
  EXPECT_EQ(services::open_external(host.ctx, Json::array()), Json({{"ok", false}}));
  EXPECT_EQ(services::open_external(host.ctx, Json::array({42})), Json({{"ok", false}}));
  EXPECT_EQ(services::open_external(host.ctx, Json::array({"https://evil.example/"})),
            Json({{"ok", false}, {"reason", "url is not allowed"}}));
  EXPECT_TRUE(host.platform.opened.empty());

  const std::string url = "https://Velmora.app/p?q=1&r=%20#frag";
  EXPECT_EQ(services::open_external(host.ctx, Json::array({url})), Json({{"ok", true}}));
  ASSERT_EQ(host.platform.opened.size(), 1u);
  EXPECT_EQ(host.platform.opened[0], url);  // unchanged

  host.platform.open_result = err("No such file or directory");
  EXPECT_EQ(services::open_external(host.ctx, Json::array({url})),
            Json({{"ok", false}, {"reason", "No such file or directory"}}));
}

}  // namespace
}  // namespace velmora
