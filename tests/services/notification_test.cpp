/*
 * Checks how services::show_notification validates its arguments and what it replies, using a fake
 * platform that records what would be shown. The parameterized cases pair an argument list with
 * the expected refusal reason, or null when the notification must reach the platform. A refusal
 * must also leave the platform untouched. The last test covers a failure in the platform itself.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "velmora/core/services.h"

namespace velmora {
namespace {

using bridge::Json;

struct PayloadCase {
  const char* name;
  Json args;
  const char* reason;  // nullptr: shown
};

// GoogleTest finds this by its name and prints the case name in failure messages instead of raw
// bytes.
void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }

class NotificationPayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(NotificationPayload, RepliesAndShowsOnlyValidRequests) {
  testing::FakeHost host;
  const auto& c = GetParam();
  const Json reply = services::show_notification(host.ctx, c.args);
  if (c.reason == nullptr) {
    EXPECT_EQ(reply, Json({{"ok", true}}));
    ASSERT_EQ(host.platform.notifications.size(), 1u);
    // Title and body must arrive unchanged: the markup characters in "Merhaba <b>&" are not
    // escaped at this level.
    EXPECT_EQ(host.platform.notifications[0].first, c.args[0]["title"].get<std::string>());
    EXPECT_EQ(host.platform.notifications[0].second, c.args[0]["body"].get<std::string>());
  } else {
    EXPECT_EQ(reply, Json({{"ok", false}, {"reason", c.reason}}));
    EXPECT_TRUE(host.platform.notifications.empty());
  }
}

// The title is checked before the body, so an object with neither gives "invalid-title". The names
// become part of the test names and must be unique, with letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(
    Requests, NotificationPayload,
    ::testing::Values(
        PayloadCase{"Shown", Json::parse(R"([{"title":"Ayşe","body":"Merhaba <b>&"}])"), nullptr},
        PayloadCase{"EmptyBody", Json::parse(R"([{"title":"t","body":""}])"), nullptr},
        PayloadCase{"ExtraMembersIgnored",
                    Json::parse(R"([{"title":"t","body":"b","silent":true,"tag":"x"}])"), nullptr},
        PayloadCase{"NoArgument", Json::array(), "invalid-payload"},
        PayloadCase{"TextArgument", Json::parse(R"(["hello"])"), "invalid-payload"},
        PayloadCase{"ArrayArgument", Json::parse(R"([[{"title":"t","body":"b"}]])"),
                    "invalid-payload"},
        PayloadCase{"NoTitle", Json::parse(R"([{"body":"b"}])"), "invalid-title"},
        PayloadCase{"NumberTitle", Json::parse(R"([{"title":1,"body":"b"}])"), "invalid-title"},
        PayloadCase{"NoTitleNoBody", Json::parse(R"([{}])"), "invalid-title"},
        PayloadCase{"NoBody", Json::parse(R"([{"title":"t"}])"), "invalid-body"},
        PayloadCase{"NullBody", Json::parse(R"([{"title":"t","body":null}])"), "invalid-body"}),
    [](const auto& info) { return std::string(info.param.name); });

// A valid request that the platform rejects still gets a normal reply, with the platform's text as
// the reason.
TEST(Notification, PlatformErrorTextIsTheReason) {
  testing::FakeHost host;
  host.platform.notify_result = err("The name org.freedesktop.Notifications was not provided");
  EXPECT_EQ(
      services::show_notification(host.ctx, Json::parse(R"([{"title":"t","body":"b"}])")),
      Json({{"ok", false}, {"reason", "The name org.freedesktop.Notifications was not provided"}}));
}

}  // namespace
}  // namespace velmora
