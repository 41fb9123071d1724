// send_native_notification through libnotify to a notification server on a private session bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_notification_server.hpp"
#include "lib/log_targets.hpp"
#include "support/dbus_session.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;

// One bus for the whole run: libnotify binds to the session bus once per process. Servers come and go
// per test.
class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!testing::DbusSession::unavailable_reason().empty()) return;  // the tests skip
    bus = std::make_unique<testing::DbusSession>();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  }
  void TearDown() override { bus.reset(); }
  static inline std::unique_ptr<testing::DbusSession> bus;
};
[[maybe_unused]] auto* const kBusEnvironment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

const std::string kNotifications(log_target::kNotifications);

#define SKIP_WITHOUT_BUS() \
  if (!BusEnvironment::bus) GTEST_SKIP() << testing::DbusSession::unavailable_reason()

TEST(NativeNotification, TitleAndBodyAppearLiterallyAndANullBodyShowsTheTitleOnly) {
  SKIP_WITHOUT_BUS();
  testing::FakeNotificationServer server(BusEnvironment::bus->address(), {"body", "body-markup"});
  testing::TestApp app;
  testing::LogCapture logs;
  auto client = app.connect();
  const std::string title = R"(Deploy <b>done</b> & "ok")";
  const std::string body = R"(a < b & c > 'd' "e" &amp;)";
  EXPECT_EQ(client->call_ok("send_native_notification", {{"title", title}, {"body", body}}), Json(nullptr));
  EXPECT_EQ(client->call_ok("send_native_notification", {{"title", "Title only"}, {"body", nullptr}}), Json(nullptr));

  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 2u);
  // The summary is plain text by the protocol; the body is markup for this server, so what it shows after
  // reading the markup is the text as given.
  EXPECT_EQ(shown[0].summary, title);
  EXPECT_EQ(shown[0].body, "a &lt; b &amp; c &gt; 'd' \"e\" &amp;amp;");
  EXPECT_EQ(shown[0].app_name, "talven");
  EXPECT_EQ(shown[0].desktop_entry, "dev.talven.desktop");
  EXPECT_EQ(shown[1].summary, "Title only");
  EXPECT_EQ(shown[1].body, "");

  EXPECT_TRUE(logs.contains(kNotifications, "INFO", "Sending native notification: " + title));
  EXPECT_TRUE(logs.contains(kNotifications, "INFO", "Sending native notification: Title only"));
  EXPECT_TRUE(logs.contains(kNotifications, "INFO", "Native notification sent successfully"));
}

TEST(NativeNotification, ServerWithoutBodyMarkupGetsTheTextUnchanged) {
  SKIP_WITHOUT_BUS();
  testing::FakeNotificationServer server(BusEnvironment::bus->address(), {"body"});
  testing::TestApp app;
  auto client = app.connect();
  const std::string body = R"(x < y & "z")";
  client->call_ok("send_native_notification", {{"title", "T"}, {"body", body}});
  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].body, body);
}

TEST(NativeNotification, WithoutANotificationServiceTheCallFailsWithTheServicesMessage) {
  SKIP_WITHOUT_BUS();
  testing::TestApp app;
  testing::LogCapture logs;
  auto client = app.connect();
  Json error = client->call_error("send_native_notification", {{"title", "Nobody listens"}, {"body", "b"}});
  ASSERT_TRUE(error.is_string()) << error;
  const std::string text = error.get<std::string>();
  const std::string prefix = "Failed to send notification: ";
  ASSERT_TRUE(text.starts_with(prefix)) << text;
  EXPECT_NE(text.find("org.freedesktop.Notifications"), std::string::npos) << text;
  EXPECT_TRUE(logs.contains(kNotifications, "ERROR", "Failed to send native notification: " + text.substr(prefix.size())));
  EXPECT_FALSE(logs.contains(kNotifications, "INFO", "Native notification sent successfully"));
}

}  // namespace
}  // namespace talven
