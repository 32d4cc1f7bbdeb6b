/*
 * Tests the dispatcher that turns a channel name and JSON arguments into a reply for the web
 * interface. Calls go through handle_invoke, which can reject with an error, or handle_send, which
 * returns a plain JSON value. Behind them stand a fake platform, a temporary data folder and a
 * store file, so a test can change the platform or window query and see how the next reply
 * changes.
 */
#include "velmora/core/bridge.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "velmora/core/base64.h"

namespace velmora::bridge {
namespace {

using velmora::testing::FakePlatform;
using velmora::testing::TempDir;

class BridgeTest : public ::testing::Test {
 protected:
  // This body runs after store and ctx are built. That works because the data folder is looked up
  // on use, which the test that resets it midway also relies on.
  BridgeTest() { platform.data_dir = home.path(); }

  Result<Json> invoke(std::string_view channel, Json args = Json::array()) {
    return handle_invoke(ctx, window, channel, args);
  }

  // Members are initialised in this order, and store and ctx are built from the ones above them,
  // so the declarations must not be rearranged.
  TempDir home;
  config::Config config = config::build_config();
  FakePlatform platform;
  store::StoreFile store{platform};
  Context ctx{config, platform, store};
  WindowSizeQuery window = [] { return Result<WindowSize>(WindowSize{1300, 850}); };
};

TEST_F(BridgeTest, FixedReplies) {
  const std::pair<const char*, Json> cases[] = {
      {"app:version", "0.1.8"},
      {"app:platform", "linux"},
      {"screen:get-sources", Json::array()},
      {"robot:get-screen-size", Json{{"height", 850}, {"width", 1300}}},
  };
  for (const auto& [channel, expected] : cases) {
    // These channels take no arguments, and surplus ones must neither change the reply nor cause
    // an error.
    for (const Json& args : {Json::array(), Json::array({1, "x", nullptr})}) {
      auto reply = invoke(channel, args);
      ASSERT_TRUE(reply) << channel;
      EXPECT_EQ(*reply, expected) << channel;
    }
  }
  // Host objects keep their members in byte order.
  EXPECT_EQ(invoke("robot:get-screen-size")->dump(), R"({"height":850,"width":1300})");
}

TEST_F(BridgeTest, ScreenSizeRejectsWithTheWindowError) {
  // invoke() reads this member on each call, so replacing it is enough to simulate a failing
  // window, whose error text must come through unchanged.
  window = [] { return Result<WindowSize>(err("window is gone")); };
  auto reply = invoke("robot:get-screen-size");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "window is gone");
}

TEST_F(BridgeTest, RemoteControlAndOverlayChannelsAnswerNullWhateverTheArguments) {
  const char* channels[] = {"robot:set-allowed", "robot:move-mouse", "robot:click",
                            "robot:scroll",      "robot:key-tap",    "annot:show",
                            "annot:hide",        "annot:clear",      "annot:stroke"};
  // Null here is a successful reply, not a rejection. The arguments are not validated at all, so
  // even an object or null in place of the list gives the same answer.
  const Json arguments[] = {
      Json::array(),
      Json::array({true}),
      Json::array({{{"x", 0.5}, {"y", 0.5}, {"button", "left"}, {"action", "down"}}}),
      Json::array({"text", 1, nullptr, Json::array()}),
      Json::object(),  // not even a list
      Json(),
  };
  for (const char* channel : channels) {
    for (const auto& args : arguments) {
      auto reply = invoke(channel, args);
      ASSERT_TRUE(reply) << channel << " " << args.dump();
      EXPECT_TRUE(reply->is_null()) << channel;
    }
  }
}

TEST_F(BridgeTest, NamesMatchExactlyOrAreUnsupported) {
  // The two strings with an embedded NUL need an explicit length. As a plain literal,
  // "robot:click\0" would end at the NUL and become a supported name, so the test would no longer
  // check what it should.
  const std::string rejected[] = {
      "App:version",
      "app:Version",
      "app:version ",
      " app:version",
      "app:versio",
      "APP:PLATFORM",
      "store:get\n",
      std::string("robot:click\0", 12),
      std::string("app:ver\0ion", 11),
      "",
      "a",
      "app:check-update-now-please",
      "unknown:chan",
      "store-get",
      "annot:show.",
      "safe-storage:encrypt2",
  };
  for (const auto& channel : rejected) {
    auto reply = invoke(channel, Json::array({"x"}));
    ASSERT_FALSE(reply) << channel;
    EXPECT_EQ(reply.error(), "unsupported IPC channel: " + channel);
  }
}

TEST_F(BridgeTest, SendAnswersNullExceptForInstallUpdate) {
  EXPECT_EQ(handle_send("app:install-update", "https://x/y.sh").dump(),
            R"({"reason":"ostra-updater-not-configured","success":false})");
  // Unlike invoke, send has no way to reject: an unknown or empty name gives the same null as a
  // known channel.
  for (const char* channel : {"app:version", "app:download-update", "robot:click", "nope", ""}) {
    EXPECT_TRUE(handle_send(channel, Json{{"a", 1}}).is_null()) << channel;
  }
}

TEST_F(BridgeTest, ArgumentTextIsNeverConverted) {
  const Json args = Json::array({"text", 5, true, nullptr, Json::object(), ""});
  ASSERT_NE(arg_text(args, 0), nullptr);
  EXPECT_EQ(*arg_text(args, 0), "text");
  // Index 6 is one past the end of the six-element list, and 100 is far beyond it. Both give
  // nullptr, just like a present value that is not text.
  for (std::size_t i : {1u, 2u, 3u, 4u, 6u, 100u}) EXPECT_EQ(arg_text(args, i), nullptr) << i;
  // An empty string is still text, so callers can tell it from an absent argument by the pointer.
  ASSERT_NE(arg_text(args, 5), nullptr);
  // The arguments must be a list: neither a bare string nor an object with the key "0" stands in
  // for one.
  EXPECT_EQ(arg_text(Json("text"), 0), nullptr);
  EXPECT_EQ(arg_text(Json{{"0", "x"}}, 0), nullptr);
}

TEST_F(BridgeTest, SafeStorageRoundTripsAndNeverRejects) {
  for (const char* text : {"token", "ğüşİöç €𝄞", " ", "a\nb"}) {
    auto sealed = invoke("safe-storage:encrypt", Json::array({text}));
    ASSERT_TRUE(sealed && sealed->is_string()) << text;
    EXPECT_NE(*sealed, text);
    // The sealed text must be canonical, because decrypt hands anything else back unchanged and
    // the round trip would fail.
    EXPECT_TRUE(base64::decode_strict(sealed->get<std::string>())) << "not canonical Base64";
    auto opened = invoke("safe-storage:decrypt", Json::array({*sealed}));
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, text);
  }
}

TEST_F(BridgeTest, SafeStorageEdgeReplies) {
  struct Case {
    const char* channel;
    Json args;
    Json expected;
  };
  // An absent or non-text argument is answered like empty text. Otherwise decrypt tries to restore
  // protected bytes, then accepts plain Base64 of UTF-8 text, and finally returns its input.
  // "dG9rZW4" shows how strict this is: with its padding it would decode to "token", without it
  // the input comes back.
  const Case cases[] = {
      {"safe-storage:encrypt", Json::array({""}), ""},
      {"safe-storage:decrypt", Json::array({""}), ""},
      {"safe-storage:encrypt", Json::array(), ""},
      {"safe-storage:decrypt", Json::array(), ""},
      {"safe-storage:encrypt", Json::array({42}), ""},
      {"safe-storage:decrypt", Json::array({42}), ""},
      {"safe-storage:decrypt", Json::array({nullptr}), ""},
      // Not canonical Base64: the input comes back.
      {"safe-storage:decrypt", Json::array({"dG9rZW4"}), "dG9rZW4"},
      {"safe-storage:decrypt", Json::array({"dG9r ZW4="}), "dG9r ZW4="},
      {"safe-storage:decrypt", Json::array({"-_-_"}), "-_-_"},
      // Plain Base64 of UTF-8 text, as the settings file keeps values.
      {"safe-storage:decrypt", Json::array({"aMOpbGxv"}), "héllo"},
      // Base64 of bytes that neither restore nor are text.
      {"safe-storage:decrypt", Json::array({"/w=="}), "/w=="},
  };
  for (const auto& c : cases) {
    auto reply = invoke(c.channel, c.args);
    ASSERT_TRUE(reply) << c.channel << " " << c.args.dump();
    EXPECT_EQ(*reply, c.expected) << c.channel << " " << c.args.dump();
  }
}

TEST_F(BridgeTest, EncryptAnswersEmptyWhenProtectionIsRefused) {
  platform.refuse_protect = true;
  // A refusal must not reject or hand back the plain text; the empty reply is the same as for
  // empty input.
  EXPECT_EQ(*invoke("safe-storage:encrypt", Json::array({"token"})), "");
}

TEST_F(BridgeTest, AnotherUsersProtectedTextDoesNotRestore) {
  const Json sealed = *invoke("safe-storage:encrypt", Json::array({"secret"}));
  // The fake platform now acts as a different user, so the sealed bytes no longer restore. They
  // must not pass as plain Base64 text either, which leaves the last fallback: the input itself.
  platform.user = 0x33;
  const Json opened = *invoke("safe-storage:decrypt", Json::array({sealed}));
  EXPECT_NE(opened, "secret");
  EXPECT_EQ(opened, sealed);
}

TEST_F(BridgeTest, StoreChannels) {
  EXPECT_TRUE(invoke("store:get", Json::array({"a"}))->is_null());
  EXPECT_TRUE(invoke("store:set", Json::array({"a", "b"}))->is_null());
  EXPECT_EQ(*invoke("store:get", Json::array({"a"})), "b");
  // This fixes the format on disk: values are stored as Base64 ("b" becomes "Yg=="), keys as they
  // are, with two-space indentation and no final newline.
  EXPECT_EQ(velmora::testing::read_file(home.path() / "Velmora Ostra" / "store.json"),
            "{\n  \"a\": \"Yg==\"\n}");
  EXPECT_TRUE(invoke("store:del", Json::array({"a"}))->is_null());
  EXPECT_TRUE(invoke("store:get", Json::array({"a"}))->is_null());
}

TEST_F(BridgeTest, StoreArgumentsThatAreNotTextChangeNothing) {
  ASSERT_TRUE(invoke("store:set", Json::array({"1", "one"})));
  // The key "1" already holds a value, so converting the number 1 to text would overwrite or
  // delete it. Each call must be ignored with a null reply, and the last check confirms that the
  // value survived.
  const Json ignored[][2] = {
      {"store:set", Json::array({1, "x"})}, {"store:set", Json::array({"1", 2})},
      {"store:set", Json::array({"1"})},    {"store:set", Json::array()},
      {"store:del", Json::array({1})},      {"store:del", Json::array({nullptr})},
      {"store:get", Json::array({1})},
  };
  for (const auto& [channel, args] : ignored) {
    auto reply = invoke(channel.get<std::string>(), args);
    ASSERT_TRUE(reply) << channel << args;
    EXPECT_TRUE(reply->is_null()) << channel << args;
  }
  EXPECT_EQ(*invoke("store:get", Json::array({"1"})), "one");
}

TEST_F(BridgeTest, StoreWritesRejectWithoutAFolderButReadsAnswerNull) {
  platform.data_dir.reset();
  EXPECT_TRUE(invoke("store:get", Json::array({"a"}))->is_null());
  // The argument count picks the channel: two for a write, one for a delete. Both change the file
  // and must report the failure, whereas a read without a folder just finds nothing.
  for (const Json& args : {Json::array({"a", "b"}), Json::array({"a"})}) {
    const char* channel = args.size() == 2 ? "store:set" : "store:del";
    auto reply = invoke(channel, args);
    ASSERT_FALSE(reply) << channel;
    EXPECT_EQ(reply.error(), "app data directory not found");
  }
}

TEST_F(BridgeTest, DesktopServicesAnswerWithReplyObjects) {
  // Their own rules are tested with the services; here only that each channel reaches
  // a service and answers a value.
  const std::pair<const char*, Json> cases[] = {
      {"app:show-notification", Json::array({{{"title", "t"}, {"body", "b"}}})},
      {"shell:open-external", Json::array({"https://example.org/"})},
      {"p2p:save-file", Json::array({{{"fileName", "a.txt"}, {"base64", "YQ=="}}})},
  };
  for (const auto& [channel, args] : cases) {
    auto reply = invoke(channel, args);
    // GoogleTest evaluates the streamed message only when the check fails, so error() is not
    // called on a successful reply.
    ASSERT_TRUE(reply) << channel << ": " << reply.error();
    EXPECT_TRUE(reply->is_object()) << channel;
  }
}

}  // namespace
}  // namespace velmora::bridge
