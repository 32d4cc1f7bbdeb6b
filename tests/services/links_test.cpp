#include <gtest/gtest.h>

#include "fake_platform.h"
#include "velmora/core/services.h"

namespace velmora {
namespace {

using bridge::Json;

struct UrlCase {
  const char* url;
  bool allowed;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class AllowList : public ::testing::TestWithParam<UrlCase> {};

TEST_P(AllowList, DecidesLikeTheRule) {
  EXPECT_EQ(services::is_url_allowed(GetParam().url, "velmora.app"), GetParam().allowed)
      << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, AllowList,
    ::testing::Values(
        UrlCase{"https://velmora.app/", true}, UrlCase{"https://velmora.app", true},
        UrlCase{"http://velmora.app/x?y#z", true},
        UrlCase{"https://VELMORA.App/Path", true},  // host case does not matter
        UrlCase{"HTTPS://velmora.app/", false},     // scheme case does
        UrlCase{"Https://velmora.app/", false},
        UrlCase{"https://cdn.velmora.app:8443/file", true},  // subdomain with a port
        UrlCase{"https://a.b.velmora.app/", true},
        UrlCase{"https://evilvelmora.app/", false},  // ends with the text, no dot before it
        UrlCase{"https://velmora.app.evil.com/", false},
        UrlCase{"https://user@velmora.app/", false},  // user information
        UrlCase{"https://user:pw@velmora.app/", false},
        UrlCase{"https://evil.com/@velmora.app", false},  // "@" after the authority: host evil.com
        UrlCase{"https://velmora.app/@x", true},
        UrlCase{"https://velmora.app?x=1", false},  // "?" or "#" right after the host
        UrlCase{"https://velmora.app#top", false},
        UrlCase{"https://velmora.app./", false},  // trailing dot
        UrlCase{"http://localhost/", true}, UrlCase{"http://localhost:5173/app", true},
        UrlCase{"https://LOCALHOST:1/", true}, UrlCase{"http://127.0.0.1/", true},
        UrlCase{"http://127.0.0.1:5050/api", true}, UrlCase{"http://127.0.0.2/", false},
        UrlCase{"http://[::1]/", false}, UrlCase{"https:///", false},
        UrlCase{"https://", false},  // empty host
        UrlCase{"https://:443/", false}, UrlCase{"ftp://velmora.app/", false},
        UrlCase{"mailto:a@velmora.app", false}, UrlCase{"javascript:alert(1)", false},
        UrlCase{"//velmora.app/", false}, UrlCase{"", false},
        UrlCase{" https://velmora.app/", false},
        // A browser reads "\" as "/", drops tabs and newlines, stops at spaces: such URLs
        // could reach another host than the one checked.
        UrlCase{"https://evil.example\\.velmora.app/", false},
        UrlCase{"https://velmora.app\\@evil.example/", false},
        UrlCase{"https://evil.example\t.velmora.app/", false},
        UrlCase{"https://evil.example\n.velmora.app/", false},
        UrlCase{"https://velmora.app/a b", false}, UrlCase{"https://velmora.app/\x7f", false},
        UrlCase{"https://velmora.app/\x01", false},
        // Non-ASCII in the authority is mapped by the browser (U+FF0E is a dot).
        UrlCase{"https://evil.example\xEF\xBC\x8Evelmora.app/", false},
        UrlCase{"https://velmora.app/%C5%9Fehir", true},
        UrlCase{"https://velmora.app/\xC5\x9F", true}));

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
