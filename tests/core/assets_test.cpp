/*
 * Tests how embedded web assets are found, decompressed and given a content security policy, using
 * a small table built in memory. Sample files are compressed with Brotli, and get() sends a
 * request path through serve() with options that make nonces predictable and record each fallback
 * step. Tests adjust those options before calling get(), or build a table of their own when the
 * page itself must differ. The CSP hash helper is checked separately at the end.
 */
#include "velmora/core/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <set>

#include "velmora/core/hash.h"

namespace velmora::assets {
namespace {

// The size variable goes in as the buffer's capacity and comes back as the number of bytes
// written. Trimming to it matters: an entry with even one byte after its stream counts as damaged,
// as a later test shows.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             out.data())) {
    throw std::runtime_error("compression failed");
  }
  out.resize(size);
  return out;
}

// A small asset table built at test time; owns everything its entries point at.
class Fixture {
 public:
  void add(std::string key, const std::string& content, std::vector<std::string_view> scripts = {},
           std::vector<std::string_view> styles = {}) {
    add_raw(std::move(key), compress(content), std::move(scripts), std::move(styles));
  }
  void add_raw(std::string key, std::vector<std::uint8_t> data,
               std::vector<std::string_view> scripts = {},
               std::vector<std::string_view> styles = {}) {
    keys_.push_back(std::move(key));
    data_.push_back(std::move(data));
    script_hashes_.push_back(std::move(scripts));
    style_hashes_.push_back(std::move(styles));
    entries_.push_back(Entry{keys_.back(), data_.back().data(), data_.back().size(),
                             script_hashes_.back(), style_hashes_.back()});
  }
  // The table is made over a span of entries_, which a later add may reallocate. Build a new table
  // after adding files instead of keeping an old one.
  Table table() const { return Table(std::span<const Entry>(entries_.data(), entries_.size())); }

 private:
  // Entries point into these containers. A deque's push_back leaves existing elements where they
  // are, while a growing vector would move them and leave earlier entries dangling.
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> data_;
  std::deque<std::vector<std::string_view>> script_hashes_, style_hashes_;
  std::vector<Entry> entries_;
};

// Another directive follows style-src, so added sources must be inserted inside the policy and
// cannot simply be appended to its end.
constexpr const char* kBase =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src data:";

// The script placeholder occurs twice, in head and in body, so a replacement that stops at the
// first match is noticed.
const std::string kIndex =
    "<!DOCTYPE html><html lang=\"tr\"><head><meta charset=\"utf-8\"><title>start</title>"
    "<script nonce=\"__OSTRA_SCRIPT_NONCE__\">boot()</script>"
    "<style nonce=\"__OSTRA_STYLE_NONCE__\">a{}</style></head>"
    "<body><script nonce=\"__OSTRA_SCRIPT_NONCE__\">late()</script></body></html>";

// The bytes are the same on each call, so a test can generate them again to compare. The i / 7
// term breaks the 256-byte period: i = 0 gives 0, but i = 256 gives 7936 + 36 = 7972, which the
// mask cuts to 36.
std::string big_sound() {
  std::string s;
  for (int i = 0; i < 735608; ++i) s += static_cast<char>((i * 31 + i / 7) & 0xFF);
  return s;
}

// GoogleTest constructs this class anew for each test, so nonces start at n1, the log is empty and
// changed options do not reach the next test.
class AssetsTest : public ::testing::Test {
 protected:
  AssetsTest() {
    fixture.add("/index.html", kIndex, {"'sha256-AAA='"}, {"'sha256-BBB='"});
    fixture.add("/home.html", "<html><HEAD data-x=\"1\"><title>home</title></HEAD></html>");
    fixture.add("/404.html", "<html><head></head><body>404</body></html>");
    fixture.add("/docs/index.html", "<p>docs</p>");
    fixture.add("/_next/static/chunks/app-1a2b.js", "console.log(1)");
    fixture.add("/_next/static/css/9f.css", "body{}");
    fixture.add("/logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
    fixture.add("/sounds/ring.mp3", big_sound());
    fixture.add("/empty.json", "");
    options.base_csp = kBase;
    options.injected_script_hashes = {"'sha256-INJ='"};
    options.make_nonce = [this] { return "n" + std::to_string(++nonces); };
    // Each fallback step is recorded as "missing -> next", which lets a test check the order of
    // the attempts and not just the page that was finally served.
    options.debug_log = [this](std::string_view missing, std::string_view next) {
      log.push_back(std::string(missing) + " -> " + std::string(next));
    };
  }

  Response get(std::string_view path) { return serve(fixture.table(), path, options); }

  Fixture fixture;
  ServeOptions options;
  int nonces = 0;
  std::vector<std::string> log;
};

TEST_F(AssetsTest, LookupIsByExactKey) {
  const Table table = fixture.table();
  ASSERT_NE(table.find("/logo.png"), nullptr);
  EXPECT_EQ(table.find("/logo.png")->key, "/logo.png");
  // The table itself does no path resolution: "/" is absent here although serve() answers it.
  // Case, a lost leading slash and a trailing space all count as a different key.
  for (const char* missing : {"/LOGO.png", "logo.png", "/logo.png ", "/", "", "/zzz", "/0"}) {
    EXPECT_EQ(table.find(missing), nullptr) << missing;
  }
  // The fixture adds its keys unsorted, so this also shows that callers need not sort the entries.
  // Comparing addresses proves that the very same entry is returned.
  for (const auto& entry : table.entries()) EXPECT_EQ(table.find(entry.key), &entry);
}

TEST_F(AssetsTest, PathResolutionAndFallbacks) {
  struct Case {
    const char* request;
    const char* served_title_or_body;
    std::vector<std::string> log;
  };
  // The order tried is the path itself, then with .html, then with /index.html, and last the start
  // page. For "/" the third form already is /index.html, so its log has two steps. Query and
  // fragment are cut off before the first lookup, and an unknown route still answers 200 with the
  // start page.
  const Case cases[] = {
      {"/index.html", "<title>start</title>", {}},
      {"/", "<title>start</title>", {"/ -> /.html", "/.html -> /index.html"}},
      {"/home", "<title>home</title>", {"/home -> /home.html"}},
      {"/home.html", "<title>home</title>", {}},
      {"/home?x=1#top", "<title>home</title>", {"/home -> /home.html"}},
      {"/404", "404", {"/404 -> /404.html"}},
      {"/docs", "docs", {"/docs -> /docs.html", "/docs.html -> /docs/index.html"}},
      {"/messages/abc",
       "<title>start</title>",
       {"/messages/abc -> /messages/abc.html", "/messages/abc.html -> /messages/abc/index.html",
        "/messages/abc/index.html -> /index.html"}},
  };
  for (const auto& c : cases) {
    // The log grows across requests, so without this each case would also see the steps of the
    // cases before it.
    log.clear();
    const Response r = get(c.request);
    EXPECT_EQ(r.status, 200) << c.request;
    EXPECT_EQ(r.content_type, "text/html") << c.request;
    EXPECT_NE(r.body.find(c.served_title_or_body), std::string::npos) << c.request << r.body;
    EXPECT_EQ(log, c.log) << c.request;
  }
}

TEST_F(AssetsTest, SamePageForItsAliases) {
  // Each response normally draws new nonces, which would make the bodies differ even for the same
  // page.
  options.make_nonce = [] { return std::string("fixed"); };
  EXPECT_EQ(get("/").body, get("/index.html").body);
  EXPECT_EQ(get("/home").body, get("/home.html").body);
}

TEST_F(AssetsTest, ContentTypes) {
  // The type depends on the path alone; these files are not in the table. Only the text after the
  // last dot of the last segment counts, and case matters: "/a.tar.css" is CSS, while
  // "/dir.js/file" and "/a.HTML" get the generic type.
  const std::pair<const char*, const char*> by_path[] = {
      {"/a.html", "text/html"},
      {"/a.js", "text/javascript"},
      {"/a.css", "text/css"},
      {"/a.json", "application/json"},
      {"/a.svg", "image/svg+xml"},
      {"/a.png", "image/png"},
      {"/a.mp3", "audio/mpeg"},
      {"/a.wav", "audio/x-wav"},
      {"/a.ico", "application/octet-stream"},
      {"/a", "application/octet-stream"},
      {"/a.HTML", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/a.tar.css", "text/css"},
  };
  for (const auto& [path, type] : by_path) EXPECT_EQ(content_type_for(path), type) << path;

  EXPECT_EQ(get("/_next/static/chunks/app-1a2b.js").content_type, "text/javascript");
  EXPECT_EQ(get("/_next/static/css/9f.css").content_type, "text/css");
  EXPECT_EQ(get("/logo.png").content_type, "image/png");
  EXPECT_EQ(get("/empty.json").content_type, "application/json");
}

TEST_F(AssetsTest, EntriesDecompressExactly) {
  const Response ring = get("/sounds/ring.mp3");
  EXPECT_EQ(ring.content_type, "audio/mpeg");
  EXPECT_EQ(ring.body.size(), 735608u);
  EXPECT_EQ(ring.body, big_sound());
  // Only pages get a policy; other assets leave the field empty and their bytes unchanged.
  EXPECT_TRUE(ring.csp.empty());
  EXPECT_EQ(get("/logo.png").body, std::string("\x89PNG\r\n\x1a\n", 8));
  // An empty file is still a valid Brotli stream of nonzero length, unlike the entry without any
  // bytes that the damage test expects to fail.
  EXPECT_EQ(get("/empty.json").body, "");
  EXPECT_EQ(get("/_next/static/chunks/app-1a2b.js").body, "console.log(1)");
}

TEST_F(AssetsTest, PagePolicyCarriesHashesAndFreshNonces) {
  const Response first = get("/");
  // Sources are appended in a fixed order: the entry's own hashes, then the injected script
  // hashes, then the nonce. The injected hash goes to scripts only. The script nonce is drawn
  // before the style nonce, hence n1 and n2.
  EXPECT_EQ(first.csp,
            "default-src 'self'; "
            "script-src 'self' 'sha256-AAA=' 'sha256-INJ=' 'nonce-n1'; "
            "style-src 'self' 'sha256-BBB=' 'nonce-n2'; img-src data:");
  EXPECT_EQ(first.body.find("__OSTRA_"), std::string::npos);
  EXPECT_NE(first.body.find("<script nonce=\"n1\">boot()</script>"), std::string::npos);
  EXPECT_NE(first.body.find("<script nonce=\"n1\">late()</script>"), std::string::npos);
  EXPECT_NE(first.body.find("<style nonce=\"n2\">"), std::string::npos);

  const Response second = get("/index.html");
  // The first response used up n1 and n2, so the second one must start at n3.
  EXPECT_NE(second.csp.find("'nonce-n3'"), std::string::npos);
  EXPECT_NE(second.body.find("nonce=\"n3\""), std::string::npos);
  EXPECT_EQ(second.body.find("nonce=\"n1\""), std::string::npos);
}

TEST_F(AssetsTest, DefaultNoncesAreRandomPerResponse) {
  // With no generator set, serve() falls back to its built-in one. The pattern checks only the
  // shape: 24 Base64 characters.
  options.make_nonce = nullptr;
  const std::regex nonce("'nonce-([A-Za-z0-9+/=]{24})'");
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    const Response r = get("/");
    std::smatch m;
    std::string csp = r.csp;
    std::vector<std::string> found;
    // The match points into csp, so the captured nonce is copied out before csp is cut down to the
    // text after it.
    while (std::regex_search(csp, m, nonce)) {
      found.push_back(m[1]);
      csp = m.suffix();
    }
    ASSERT_EQ(found.size(), 2u) << r.csp;
    EXPECT_NE(found[0], found[1]);
    for (const auto& n : found) {
      // The set spans all three responses, so six different nonces are required, not just two
      // different ones within a response.
      EXPECT_TRUE(seen.insert(n).second) << "nonce reused: " << n;
      EXPECT_NE(r.body.find("nonce=\"" + n + "\""), std::string::npos);
    }
  }
}

TEST_F(AssetsTest, PolicyMetaIsTheFirstElementOfHead) {
  const Response index = get("/");
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + index.csp + "\">";
  // The match must start right where the text before <head> ends, so the policy comes before the
  // charset tag and covers everything after it. The comparison can use the raw policy because this
  // one holds no character that needs escaping.
  EXPECT_EQ(index.body.find("<head>" + meta + "<meta charset"),
            std::string("<!DOCTYPE html><html lang=\"tr\">").size())
      << index.body;
  // The first and the last occurrence are the same, so the tag was inserted exactly once.
  EXPECT_EQ(index.body.find("Content-Security-Policy"),
            index.body.rfind("Content-Security-Policy"));

  const Response home = get("/home");
  // The head tag is recognised in any case and with attributes, and the policy goes after its
  // closing bracket.
  EXPECT_NE(home.body.find("<HEAD data-x=\"1\"><meta http-equiv"), std::string::npos) << home.body;
}

TEST_F(AssetsTest, PagesWithoutHeadGetOne) {
  // A new head goes after <html> if there is one, else after the doctype, else at the very start.
  // The <header> case guards against matching "<head" as a mere prefix.
  const std::pair<std::string, std::string> cases[] = {
      {"<html><body>x</body></html>", "<html><head><meta "},
      {"<!doctype html><p>x</p>", "<!doctype html><head><meta "},
      {"<p>x</p>", "<head><meta "},
      {"<html><header>h</header></html>", "<html><head><meta "},
  };
  for (const auto& [page, starts] : cases) {
    Fixture f;
    f.add("/index.html", page);
    const Response r = serve(f.table(), "/", options);
    EXPECT_EQ(r.body.substr(0, starts.size()), starts) << r.body;
    EXPECT_NE(r.body.find("</head>"), std::string::npos);
  }
}

TEST_F(AssetsTest, PolicyAttributeIsEscaped) {
  options.base_csp = "default-src 'self'; script-src 'self' \"<x>&";
  const Response r = get("/");
  EXPECT_NE(r.body.find("content=\"default-src 'self'; script-src 'self' &quot;&lt;x&gt;&amp; "),
            std::string::npos)
      << r.body;
  // Escaping applies to the attribute only; the csp field keeps the raw characters. The 47
  // characters reach just into the first appended hash.
  EXPECT_EQ(r.csp.substr(0, 47), "default-src 'self'; script-src 'self' \"<x>& 'sh");
}

TEST_F(AssetsTest, MissingIndexIsNotFound) {
  Fixture f;
  f.add("/logo.png", "png");
  // The last fallback is /index.html, so 404 appears only when the table lacks that too. The error
  // names the requested path without its query, not the last path tried.
  const Response r = serve(f.table(), "/nothing?q", options);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.error, "asset not found: /nothing");
  EXPECT_EQ(serve(f.table(), "/logo.png", options).status, 200);
}

TEST_F(AssetsTest, DamagedEntriesGiveAnErrorResponse) {
  const std::vector<std::uint8_t> valid = compress(kIndex);
  std::vector<std::vector<std::uint8_t>> damaged = {
      {},                                                                          // empty
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},                                        // garbage
      std::vector<std::uint8_t>(valid.begin(), valid.begin() + valid.size() / 2),  // cut short
  };
  // The stream is complete here but one byte follows it, so the decoder must also check that all
  // input was consumed.
  auto trailing = valid;
  trailing.push_back(0);
  damaged.push_back(trailing);
  for (auto& data : damaged) {
    Fixture f;
    f.add_raw("/index.html", data);
    // The entry exists but cannot be decoded, which gives 500 instead of 404, and no partly
    // decompressed text may reach the body.
    const Response r = serve(f.table(), "/", options);
    EXPECT_EQ(r.status, 500);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.body.empty());
  }
}

TEST(Hash, Sha256CspHash) {
  // The result is a complete CSP source, with single quotes and the sha256- prefix, ready to be
  // placed in a directive.
  EXPECT_EQ(hash::sha256_csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(hash::sha256_csp_hash("alert(1)"),
            "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
}

}  // namespace
}  // namespace velmora::assets
