/*
 * Tests the layers between the host and a browser driven over the DevTools protocol, from the
 * bottom up: cutting a byte stream into messages, the pipe, the session's commands and events,
 * answers for the page's own origin, calls made by the page, and the browser's command line. In
 * the pipe, session and page bridge tests real pipes join the host's code to the test, which reads
 * commands and writes replies and events in the browser's place. The host's callbacks run on other
 * threads, so results are collected under a mutex and awaited with a condition variable.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "fake_platform.h"
#include "temp_dir.h"
#include "velmora/cdp/asset_responder.h"
#include "velmora/cdp/browser_args.h"
#include "velmora/cdp/page_bridge.h"
#include "velmora/cdp/origin.h"
#include "velmora/cdp/pipe.h"
#include "velmora/cdp/session.h"
#include "velmora/core/base64.h"

namespace velmora::cdp {
namespace {

using namespace std::chrono_literals;

// ---- framing ----

TEST(FrameReader, SplitsJoinsAndDropsOversizedMessages) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> messages;
    std::size_t dropped = 0;
  };
  using namespace std::string_literals;
  // The s suffix builds strings that keep their zero bytes, which are what ends a message; a plain
  // char pointer would stop at the first one.
  const std::vector<Case> cases = {
      {"one whole", {"{\"id\":1}\0"s}, {"{\"id\":1}"}},
      {"split in three", {"{\"i", "d\":", "2}\0"s}, {"{\"id\":2}"}},
      {"joined", {"a\0b\0c\0"s}, {"a", "b", "c"}},
      {"joined across reads", {"a\0b"s, "c\0d"s, "\0"s}, {"a", "bc", "d"}},
      {"empty message", {"\0x\0"s}, {"", "x"}},
      {"no end yet", {"abc"}, {}},
      // Over the limit of 8 bytes: dropped whole, even across reads; the next one survives.
      {"oversized dropped", {"0123456789\0ok\0"s}, {"ok"}, 1},
      {"oversized across reads", {"01234", "56789", "AB\0next\0"s}, {"next"}, 1},
      {"exactly the limit", {"01234567\0"s}, {"01234567"}},
  };
  for (const auto& c : cases) {
    // One reader takes all chunks of a case, because it has to keep an unfinished message between
    // calls: "a\0b" gives a, and "c\0d" then completes bc. The limit of 8 does not count the
    // ending zero, so 01234567 passes.
    FrameReader reader(8);
    std::vector<std::string> got;
    for (const auto& chunk : c.chunks)
      for (auto& m : reader.feed(chunk)) got.push_back(std::move(m));
    EXPECT_EQ(got, c.messages) << c.what;
    EXPECT_EQ(reader.dropped(), c.dropped) << c.what;
  }
}

// Two real pipes, as the browser would see them: the test plays the browser's side.
class PipePair {
 public:
  // The ends are crossed: the host reads what the test writes to browser_out, and its own messages
  // arrive at browser_in. The host's two descriptors are left to Pipe, and this class closes the
  // other two.
  PipePair(std::size_t max = std::size_t{64} << 20) {
    int to_host[2], to_browser[2];
    if (::pipe(to_host) != 0 || ::pipe(to_browser) != 0) throw std::runtime_error("pipe failed");
    browser_in = to_browser[0];
    browser_out = to_host[1];
    host = std::make_unique<Pipe>(to_host[0], to_browser[1], max);
  }
  // The host goes first, while the browser's side is still open. If a session has taken the pipe,
  // host is empty and the reset does nothing.
  ~PipePair() {
    host.reset();
    if (browser_in >= 0) ::close(browser_in);
    if (browser_out >= 0) ::close(browser_out);
  }
  // A write may take only part of the bytes, so the loop goes on with the rest. The return type
  // has to stay void for ASSERT_GT, which also ends the loop on an error.
  void browser_write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(browser_out, bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Reads byte by byte so that nothing after the ending zero is consumed and the next message
  // stays in the pipe. It blocks while the pipe is empty, and at the end of input it returns what
  // has come so far.
  std::string browser_read_message() {
    std::string out;
    char c;
    while (::read(browser_in, &c, 1) == 1 && c != '\0') out += c;
    return out;
  }
  // The host's reads now reach the end of input and its writes fail. The -1 keeps the destructor
  // from closing the same numbers again, which might belong to something else by then.
  void close_browser_side() {
    ::close(browser_out);
    ::close(browser_in);
    browser_out = browser_in = -1;
  }

  std::unique_ptr<Pipe> host;
  int browser_in = -1;
  int browser_out = -1;
};

// Collects what the reader thread hands over.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;
  std::optional<std::string> closed;

  // done is called with the mutex held, so it may read the fields but must not lock the mutex
  // itself. A false result means that 20 seconds passed without the condition becoming true.
  bool wait(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, done);
  }
};

TEST(Pipe, ReadsMessagesLargerThanOneReadInOrder) {
  PipePair pair;
  Inbox inbox;
  pair.host->start(
      [&](std::string m) {
        std::lock_guard lock(inbox.mutex);
        inbox.messages.push_back(std::move(m));
        inbox.changed.notify_all();
      },
      [&](std::string why) {
        std::lock_guard lock(inbox.mutex);
        inbox.closed = why;
        inbox.changed.notify_all();
      });
  // 3 MiB: many reads of the host's buffer, and more than the pipe holds, so the writer
  // blocks until the reader has taken part of it.
  const std::string big(std::size_t{3} << 20, 'x');
  std::thread writer([&] {
    pair.browser_write(frame("first") + frame(big));
    // One message split in the middle of a word; the length 4 below includes the zero byte that
    // ends it.
    pair.browser_write("sec");
    pair.browser_write(std::string("ond\0", 4));
  });
  ASSERT_TRUE(inbox.wait([&] { return inbox.messages.size() == 3; }));
  writer.join();
  EXPECT_EQ(inbox.messages[0], "first");
  EXPECT_EQ(inbox.messages[1].size(), big.size());
  EXPECT_EQ(inbox.messages[1], big);
  EXPECT_EQ(inbox.messages[2], "second");
}

TEST(Pipe, ClosedBrowserSideEndsTheReaderAndFailsWrites) {
  PipePair pair;
  Inbox inbox;
  pair.host->start([](std::string) {},
                   [&](std::string why) {
                     std::lock_guard lock(inbox.mutex);
                     inbox.closed = why;
                     inbox.changed.notify_all();
                   });
  ASSERT_TRUE(pair.host->send("{\"id\":1}"));
  EXPECT_EQ(pair.browser_read_message(), "{\"id\":1}");
  pair.close_browser_side();
  ASSERT_TRUE(inbox.wait([&] { return inbox.closed.has_value(); }));
  // The browser is gone: writing fails with an error instead of killing the process.
  EXPECT_FALSE(pair.host->send("{\"id\":2}"));
}

TEST(Pipe, CloseFromTheHostStopsTheReader) {
  PipePair pair;
  std::atomic<int> closed = 0;
  pair.host->start([](std::string) {}, [&](std::string) { ++closed; });
  pair.host->close();  // returns only after the reader has ended
  // The close callback runs when the host closes the pipe too, and it runs just once.
  EXPECT_EQ(closed.load(), 1);
  EXPECT_FALSE(pair.host->send("late"));
}

// ---- session ----

TEST(Session, RepliesFindTheirCommandsEventsCarryTheirSessionAndCloseFailsTheRest) {
  PipePair pair;
  // The session takes over the pipe. pair.host is empty from here on, while the browser's ends
  // stay with pair.
  Pipe* raw = pair.host.release();
  Session session{std::unique_ptr<Pipe>(raw)};
  Inbox inbox;
  std::vector<Event> events;
  std::vector<std::string> replies;
  // Set before start(), so that the first event already finds its handler.
  session.on_event([&](const Event& e) {
    std::lock_guard lock(inbox.mutex);
    events.push_back(e);
    inbox.changed.notify_all();
  });
  session.start();
  // Builds a callback that notes the outcome under a tag, such as b:{"v":2} or a:error no. The tag
  // is copied into the callback, which is called long after record has returned.
  auto record = [&](std::string tag) {
    return [&, tag](Result<Json> r) {
      std::lock_guard lock(inbox.mutex);
      replies.push_back(tag + ":" + (r ? r->dump() : "error " + r.error()));
      inbox.changed.notify_all();
    };
  };
  // The empty session id leaves sessionId out of the message, while S1 below is sent along.
  session.call("Browser.getVersion", Json::object(), {}, record("a"));
  session.call("Runtime.evaluate", {{"expression", "1"}}, "S1", record("b"));
  session.call("Page.enable", Json::object(), {}, record("c"));
  const Json first = Json::parse(pair.browser_read_message());
  const Json second = Json::parse(pair.browser_read_message());
  // Takes Page.enable out of the pipe and leaves it unanswered, which makes "c" the command still
  // open when the browser goes away.
  pair.browser_read_message();
  EXPECT_EQ(first["method"], "Browser.getVersion");
  EXPECT_FALSE(first.contains("sessionId"));
  EXPECT_EQ(second["sessionId"], "S1");
  EXPECT_EQ(second["params"]["expression"], "1");
  // Answered out of order, with an event and an error among them.
  pair.browser_write(frame(Json{{"id", second["id"]}, {"result", {{"v", 2}}}}.dump()) +
                     frame(R"({"method":"Fetch.requestPaused","params":{"requestId":"r"},"sessionId":"S1"})") +
                     frame(Json{{"id", first["id"]}, {"error", {{"code", -32000}, {"message", "no"}}}}.dump()) +
                     frame("not json") + frame(R"({"id":999,"result":{}})"));
  // The text that is not JSON and the reply to id 999, which belongs to no command here, must not
  // count as replies or stop the session.
  ASSERT_TRUE(inbox.wait([&] { return replies.size() == 2 && events.size() == 1; }));
  EXPECT_EQ(replies[0], "b:{\"v\":2}");
  EXPECT_EQ(replies[1], "a:error no");
  EXPECT_EQ(events[0].method, "Fetch.requestPaused");
  EXPECT_EQ(events[0].session_id, "S1");
  // "c" never got an answer: the browser going away settles it.
  pair.close_browser_side();
  ASSERT_TRUE(inbox.wait([&] { return replies.size() == 3; }));
  EXPECT_TRUE(replies[2].starts_with("c:error browser connection closed"));
  // A call on a closed connection still gets its callback, with an error, so a caller is not left
  // waiting.
  session.call("Page.reload", Json::object(), {}, record("d"));
  ASSERT_TRUE(inbox.wait([&] { return replies.size() == 4; }));
  EXPECT_TRUE(replies[3].starts_with("d:error"));
}

// ---- origin and asset answers ----

std::vector<std::uint8_t> compress(const std::string& text) {
  // size goes in as the room available and comes back as the bytes written, hence the resize
  // afterwards.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             out.data()))
    throw std::runtime_error("compression failed");
  out.resize(size);
  return out;
}

class AssetAnswers : public ::testing::Test {
 protected:
  void add(std::string key, const std::string& content) {
    keys_.push_back(std::move(key));
    data_.push_back(compress(content));
    entries_.push_back(assets::Entry{keys_.back(), data_.back().data(), data_.back().size(), {}, {}});
  }
  void SetUp() override {
    // Has to be added first: NothingToServe404s takes away the start page by erasing the first
    // entry.
    add("/index.html", "<!DOCTYPE html><html><head><title>t</title></head><body>Günaydın</body></html>");
    add("/assets/app.js", "console.log('ş')");
    add("/assets/app.css", "a{}");
    add("/icons/logo.svg", "<svg/>");
    add("/sounds/ring.mp3", std::string("ID3\0\1", 5));
    add("/messages/[friendId].html", "<html><head></head>dm</html>");
    options_.base_csp = "default-src 'self'; script-src 'self'";
    // A fixed nonce lets the tests look for it in the policy.
    options_.make_nonce = [] { return std::string("NONCE"); };
    options_.policy_meta = false;
  }
  // The table is built anew for each answer, so a test may change entries_ beforehand.
  Json answer(std::string_view url, std::string_view method = "GET") {
    assets::Table table(std::span<const assets::Entry>(entries_.data(), entries_.size()));
    return answer_request(table, options_, url, method);
  }
  static std::string header(const Json& answer, std::string_view name) {
    for (const auto& h : answer["responseHeaders"])
      if (h["name"] == name) return h["value"];
    return "(none)";
  }
  // Bodies travel as Base64 in the protocol's JSON, so they are decoded before they are compared.
  static std::string body(const Json& answer) {
    auto bytes = base64::decode_strict(answer["body"].get<std::string>());
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(bad base64)";
  }

  // Adding to the end of a deque leaves the earlier elements in place, so what an entry refers to
  // does not move while more assets are added.
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> data_;
  std::vector<assets::Entry> entries_;
  assets::ServeOptions options_;
};

TEST_F(AssetAnswers, TypesPolicyHeaderAndMissingPaths) {
  struct Case {
    std::string url;
    int status;
    std::string type;
    std::string body_contains;
  };
  const std::string o(kOrigin);
  // The query and the fragment are cut off before the lookup, and %5B and %5D turn into brackets.
  // %zz is no valid escape and %00 stands for a zero byte; both get a 404 and not the start page,
  // unlike a well-formed path that has no file.
  const std::vector<Case> cases = {
      {o + "/", 200, "text/html; charset=utf-8", "Günaydın"},
      {o + "/index.html?x=1#top", 200, "text/html; charset=utf-8", "Günaydın"},
      {o + "/assets/app.js", 200, "text/javascript; charset=utf-8", "console.log"},
      {o + "/assets/app.css", 200, "text/css; charset=utf-8", "a{}"},
      {o + "/icons/logo.svg", 200, "image/svg+xml; charset=utf-8", "<svg/>"},
      {o + "/sounds/ring.mp3", 200, "audio/mpeg", "ID3"},
      // Keys are the decoded file names.
      {o + "/messages/%5BfriendId%5D.html", 200, "text/html; charset=utf-8", "dm"},
      // A path without a file gets the start page (the interface routes it itself).
      {o + "/assets/missing.js", 200, "text/html; charset=utf-8", "Günaydın"},
      {o + "/assets/%zz.js", 404, "text/plain; charset=utf-8", "not found"},
      {o + "/a%00b", 404, "text/plain; charset=utf-8", "not found"},
      // Not our origin: nothing is served for it, whatever the path.
      {"https://app.velmora.invalid.example.com/index.html", 404, "text/plain; charset=utf-8", ""},
      {"https://app.velmora.invalid:8443/index.html", 404, "text/plain; charset=utf-8", ""},
      {"http://app.velmora.invalid/index.html", 404, "text/plain; charset=utf-8", ""},
  };
  for (const auto& c : cases) {
    const Json a = answer(c.url);
    EXPECT_EQ(a["responseCode"], c.status) << c.url;
    EXPECT_EQ(header(a, "Content-Type"), c.type) << c.url;
    // An empty body_contains is found in whatever body comes back, so the cases for other origins
    // check status and type alone.
    EXPECT_NE(body(a).find(c.body_contains), std::string::npos) << c.url;
  }
  const Json page = answer(o + "/index.html");
  const std::string policy = header(page, "Content-Security-Policy");
  EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self'")) << policy;
  EXPECT_NE(policy.find("'nonce-NONCE'"), std::string::npos) << policy;
  // The header is the policy; the page carries no copy of it.
  EXPECT_EQ(body(page).find("Content-Security-Policy"), std::string::npos);
  EXPECT_EQ(header(answer(o + "/assets/app.js"), "Content-Security-Policy"), "(none)");
  EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff");
}

TEST_F(AssetAnswers, NothingToServe404s) {
  entries_.erase(entries_.begin());  // no start page to fall back on
  // The same path is answered with the start page and status 200 while /index.html is in the
  // table.
  const Json a = answer(std::string(kOrigin) + "/assets/missing.js");
  EXPECT_EQ(a["responseCode"], 404);
  EXPECT_EQ(body(a), "not found");
  EXPECT_EQ(header(a, "Content-Security-Policy"), "(none)");
}

TEST_F(AssetAnswers, MethodsOtherThanGetAndHead) {
  const std::string url = std::string(kOrigin) + "/index.html";
  EXPECT_EQ(answer(url, "POST")["responseCode"], 405);
  const Json head = answer(url, "HEAD");
  EXPECT_EQ(head["responseCode"], 200);
  EXPECT_EQ(body(head), "");
}

TEST(Origin, OnlyOurOriginPausesAndMatches) {
  // Every request of our origin is paused, so none of it can go to the network.
  const Json patterns = fetch_patterns()["patterns"];
  ASSERT_EQ(patterns.size(), 1u);
  EXPECT_EQ(patterns[0]["urlPattern"], "https://app.velmora.invalid/*");
  EXPECT_EQ(patterns[0]["requestStage"], "Request");
  for (const char* url : {"https://app.velmora.invalid", "https://app.velmora.invalid/",
                          "https://app.velmora.invalid/x?y", "https://app.velmora.invalid#f"})
    EXPECT_TRUE(is_own_origin(url)) << url;
  // A plain prefix comparison would let the first three through. After the origin the text has to
  // end or go on with something like a slash or #, so ".evil", ":1" and "x" are refused.
  for (const char* url : {"https://app.velmora.invalid.evil/", "https://app.velmora.invalid:1/",
                          "https://app.velmora.invalidx/", "https://x.app.velmora.invalid/",
                          "http://app.velmora.invalid/", "velmora://app/", "about:blank", ""})
    EXPECT_FALSE(is_own_origin(url)) << url;
  EXPECT_EQ(page_url("index.html"), "https://app.velmora.invalid/index.html");
}


// ---- the page bridge, with the test playing the browser ----

namespace bridge_cases {

// Save dialogs that stay open until the test closes them all.
class WaitingDialogs : public velmora::testing::FakePlatform {
 public:
  // Counts itself as open, wakes the test and then blocks its thread. Waiting releases the mutex,
  // which lets further dialogs open on other threads. Once closed is set, a new dialog returns
  // without waiting.
  Result<std::optional<std::filesystem::path>> save_dialog(const std::string&) override {
    std::unique_lock lock(mutex);
    ++open;
    changed.notify_all();
    changed.wait(lock, [&] { return closed; });
    return std::optional<std::filesystem::path>();  // cancelled
  }
  std::mutex mutex;
  std::condition_variable changed;
  int open = 0;
  bool closed = false;
};

struct Browser {
  velmora::testing::TempDir dir;
  WaitingDialogs platform;
  config::Config config;
  store::StoreFile store{platform};
  // Built from the three members above, so it has to be declared after them.
  bridge::Context ctx{config, platform, store};
  PipePair pair;
  std::unique_ptr<Session> session;
  Workers workers;
  std::unique_ptr<PageBridge> bridge;

  Browser() {
    platform.temp = dir.path();
    config.version = "0.1.8";
    // The session takes the host's end of the pipe, and pair keeps the browser's ends that event()
    // and delivered() use.
    session = std::make_unique<Session>(std::move(pair.host));
    bridge = std::make_unique<PageBridge>(
        *session, ctx, [] { return Result<bridge::WindowSize>(bridge::WindowSize{800, 600}); },
        workers);
    session->on_event([this](const Event& e) { bridge->handle(e); });
    session->start();
  }
  // The order matters: a worker stuck in a save dialog could not finish, so the dialogs are
  // released before the workers are stopped, and the session is closed last because the workers'
  // answers go out through it.
  ~Browser() {
    {
      std::lock_guard lock(platform.mutex);
      platform.closed = true;
    }
    platform.changed.notify_all();
    workers.stop(std::chrono::seconds(10));
    session->close();
  }
  void event(const std::string& method, Json params) {
    pair.browser_write(frame(Json{{"method", method}, {"params", params}, {"sessionId", "P"}}.dump()));
  }
  // Announces a document to the bridge. The id is what later calls and answers refer to, and the
  // origin decides whether calls from it are answered.
  void context(long long id, const std::string& origin) {
    event("Runtime.executionContextCreated", {{"context", {{"id", id}, {"origin", origin}}}});
  }
  // The payload is three pieces of text separated by newlines: a first line such as "invoke A 17"
  // with the page and the call's id, the command, and the arguments as JSON.
  void call(long long context, const std::string& page, long long id, const std::string& command,
            const Json& args) {
    event("Runtime.bindingCalled",
          {{"name", kBindingName},
           {"executionContextId", context},
           {"payload", "invoke " + page + " " + std::to_string(id) + "\n" + command + "\n" + args.dump()}});
  }
  // The next message the host sends, as (context id, delivered message).
  std::pair<long long, Json> delivered() {
    const Json sent = Json::parse(pair.browser_read_message());
    std::string expression = sent["params"]["expression"];
    const std::string prefix = "window.__velmoraDeliver(";
    EXPECT_TRUE(expression.starts_with(prefix)) << expression;
    // Cuts off the function name in front and the closing parenthesis at the end, which leaves the
    // JSON argument.
    expression = expression.substr(prefix.size(), expression.size() - prefix.size() - 1);
    return {sent["params"]["contextId"].get<long long>(), Json::parse(expression)};
  }
};

Json invoke_args(const std::string& channel, Json args = Json::array()) {
  return {{"channel", channel}, {"args", args}};
}

TEST(PageBridge, FastCallsAnswerWhileSixteenSaveDialogsWait) {
  Browser b;
  b.context(1, std::string(kOrigin));
  b.context(2, "https://evil.example");
  // Another origin's call gets nothing at all.
  b.call(2, "E", 1, "ipc_invoke", invoke_args("app:version"));
  for (int i = 1; i <= 16; ++i)
    b.call(1, "A", i, "ipc_invoke",
           invoke_args("p2p:save-file", Json::array({{{"fileName", "f.txt"}, {"base64", "aGk="}}})));
  {
    // Waits until all sixteen dialogs are really open, so that the two calls that follow have to
    // be answered beside them.
    std::unique_lock lock(b.platform.mutex);
    ASSERT_TRUE(b.platform.changed.wait_for(lock, 20s, [&] { return b.platform.open == 16; }));
  }
  b.call(1, "A", 17, "ipc_invoke", invoke_args("app:version"));
  b.call(1, "A", 18, "ipc_invoke", invoke_args("robot:get-screen-size"));
  // The two answers may come in either order, so they are looked up by call id.
  std::map<long long, Json> replies;
  for (int i = 0; i < 2; ++i) {
    auto [context, message] = b.delivered();
    // The call from context 2 was sent before all others, so an answer to it would turn up as a
    // wrong context.
    EXPECT_EQ(context, 1);
    EXPECT_EQ(message["page"], "A");
    replies[message["id"].get<long long>()] = message;
  }
  EXPECT_EQ(replies[17]["value"], "0.1.8");
  EXPECT_EQ(replies[18]["value"], Json({{"height", 600}, {"width", 800}}));
  {
    // closed is changed under the mutex so that a dialog which has just checked it and is about to
    // wait cannot miss the wakeup.
    std::lock_guard lock(b.platform.mutex);
    b.platform.closed = true;
  }
  b.platform.changed.notify_all();
  for (int i = 0; i < 16; ++i) {
    auto [context, message] = b.delivered();
    EXPECT_EQ(context, 1);
    EXPECT_LE(message["id"].get<long long>(), 16);
  }
}

TEST(PageBridge, RepliesGoToTheCallingDocumentOnly) {
  Browser b;
  b.context(1, std::string(kOrigin));
  b.call(1, "A", 1, "ipc_invoke",
         invoke_args("p2p:save-file", Json::array({{{"fileName", "f.txt"}, {"base64", "aGk="}}})));
  {
    std::unique_lock lock(b.platform.mutex);
    ASSERT_TRUE(b.platform.changed.wait_for(lock, 20s, [&] { return b.platform.open == 1; }));
  }
  // The page reloads: a new document whose call ids start at 1 again.
  b.event("Runtime.executionContextDestroyed", {{"executionContextId", 1}});
  b.context(3, std::string(kOrigin));
  // This call has the same id as the one still open, so only the context and the page tell their
  // answers apart.
  b.call(3, "B", 1, "ipc_invoke", invoke_args("app:version"));
  // The old call is still held in its dialog, so the first message has to be the new document's.
  auto [context, message] = b.delivered();
  EXPECT_EQ(context, 3);
  EXPECT_EQ(message["page"], "B");
  EXPECT_EQ(message["value"], "0.1.8");
  {
    std::lock_guard lock(b.platform.mutex);
    b.platform.closed = true;
  }
  b.platform.changed.notify_all();
  // The old document's answer is addressed to the old document, never to the new one.
  auto [old_context, old_message] = b.delivered();
  EXPECT_EQ(old_context, 1);
  EXPECT_EQ(old_message["page"], "A");
}

TEST(PageBridge, OversizedCallsAreRefusedUnparsed) {
  Browser b;
  b.bridge->handle(Event{"Runtime.executionContextCreated",
                         {{"context", {{"id", 1}, {"origin", std::string(kOrigin)}}}},
                         "P"});
  // Handed over directly: the pipe and its JSON are not what is tested here.
  Event big{"Runtime.bindingCalled",
            {{"name", kBindingName},
             {"executionContextId", 1},
             {"payload", "invoke A 1\nipc_invoke\n[" + std::string(kMaxCallText, ' ') + "]"}},
            "P"};
  // kMaxCallText blanks plus the brackets and the lines before them exceed the limit whatever its
  // value. Blanks in brackets are valid JSON, so it is the size that gets the call refused.
  b.bridge->handle(big);
  // Small enough to be parsed, but text where an object is needed, so it is refused at a later
  // step with a different message.
  b.call(1, "A", 2, "ipc_invoke", Json("not an object"));
  auto [c1, first] = b.delivered();
  EXPECT_EQ(first["id"], 1);
  EXPECT_EQ(first["ok"], false);
  EXPECT_EQ(first["value"], "payload-too-large");
  auto [c2, second] = b.delivered();
  EXPECT_EQ(second["ok"], false);
  EXPECT_NE(second["value"].get<std::string>().find("invalid args"), std::string::npos);
}

}  // namespace bridge_cases

// ---- the browser's command line ----

TEST(BrowserArgs, PipeProfileAppWindowAndTestOnlyPort) {
  BrowserOptions o;
  o.profile = "/home/u/.config/Velmora Ostra/browser";
  o.window_class = "app.velmora.ostra";
  o.width = 1280;
  o.height = 800;
  // Compares whole arguments, so the profile path with its space has to be a single argument
  // without quotes.
  auto has = [](const std::vector<std::string>& args, std::string_view arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
  };
  auto args = browser_args(o);
  for (const char* expected :
       {"--remote-debugging-pipe", "--user-data-dir=/home/u/.config/Velmora Ostra/browser",
        "--no-first-run", "--no-default-browser-check", "--disable-sync",
        "--class=app.velmora.ostra", "--window-size=1280,800"})
    EXPECT_TRUE(has(args, expected)) << expected;
  // The window opens on the page's background, not on white; our page follows over the pipe.
  EXPECT_EQ(args.back(), "--app=data:text/html,<html style='background:%230b1120'></html>");
  // Without the test options the browser is driven over the pipe alone, and no debugging port may
  // be opened.
  for (const auto& a : args) {
    EXPECT_FALSE(a.starts_with("--remote-debugging-port")) << a;
    EXPECT_EQ(a.find("LocalNetworkAccessChecks"), std::string::npos) << a;
  }
  o.debugging_port = 9333;
  o.service_on_loopback = true;
  args = browser_args(o);
  EXPECT_TRUE(has(args, "--remote-debugging-port=9333"));
  EXPECT_TRUE(has(args, "--remote-debugging-address=127.0.0.1"));
  // The comma in front shows that the feature is added to the list already disabled and not given
  // as an argument of its own.
  EXPECT_TRUE(std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a.starts_with("--disable-features=") && a.ends_with(",LocalNetworkAccessChecks");
  }));
}

}  // namespace
}  // namespace velmora::cdp
