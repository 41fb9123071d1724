// The start-up hook's steps and the second-launch callback, in-process against the IPC server.
#include <gtest/gtest.h>

#include <thread>

#include "lib/log_targets.hpp"
#include "lib/startup_hook.hpp"
#include "shell/second_launch.hpp"
#include "shell/window.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
const std::string kApp(log_target::kApp);

// Stands in for the desktop window where only its two hooks matter (the real window is tested in
// tests/gui).
struct RecordingWindow final : shell::MainWindow {
  std::function<bool()> close_handler;
  int brought_to_front = 0;
  void set_close_handler(std::function<bool()> handler) override { close_handler = std::move(handler); }
  void bring_to_front() override { ++brought_to_front; }
};

Json frame(const std::string& url, bool to_main) {
  Json f = {{"event", "deep-link-received"}, {"payload", url}};
  if (to_main) f["target"] = "main";
  return f;
}

TEST(StartupHook, NewUrlNotificationReachesListenersGloballyAndDirectlyToTheMainWindow) {
  testing::TestApp app;
  RecordingWindow window;
  testing::LogCapture logs;
  auto client = app.connect();
  auto subscription = forward_running_instance_deep_links(app.ctx(), {.pool = app.pool(), .main_window = &window});

  app.ctx().emit("deep-link://new-url", Json::array({"talven://auth?code=1", "talven://b"}));
  ASSERT_TRUE(client->wait_event_count("deep-link-received", 4, 10s));
  EXPECT_EQ(client->event_frames("deep-link-received"),
            (std::vector<Json>{frame("talven://auth?code=1", false), frame("talven://auth?code=1", true),
                               frame("talven://b", false), frame("talven://b", true)}));
  EXPECT_TRUE(logs.contains(kApp, "INFO", R"(on_open_url fired with 2 URLs: ["talven://auth?code=[redacted]","talven://b"])"));
  EXPECT_TRUE(logs.contains(kApp, "INFO", "Emitting deep-link-received: talven://auth?code=[redacted]"));
  EXPECT_TRUE(logs.contains(kApp, "INFO", "Emitting deep-link-received: talven://b"));
  EXPECT_TRUE(logs.contains(kApp, "INFO", "Also emitting to main window directly"));

  // A payload that is not a list of URLs is ignored as a whole.
  for (const Json& bad : {Json("talven://x"), Json::array({"talven://x", 1}), Json::array({"talven://x", "not a url"}),
                          Json::object()}) {
    app.ctx().emit("deep-link://new-url", bad);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(client->events("deep-link-received").size(), 4u);
}

TEST(StartupHook, WithoutAWindowDeepLinksAreEmittedGloballyOnly) {
  testing::TestApp app;
  testing::LogCapture logs;
  auto client = app.connect();
  auto subscription = forward_running_instance_deep_links(app.ctx(), {.pool = app.pool(), .main_window = nullptr});
  app.ctx().emit("deep-link://new-url", Json::array({"talven://auth?code=2"}));
  ASSERT_TRUE(client->wait_event("deep-link-received", 10s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client->event_frames("deep-link-received"), std::vector<Json>{frame("talven://auth?code=2", false)});
  EXPECT_FALSE(logs.contains(kApp, "INFO", "Also emitting to main window directly"));
}

TEST(StartupHook, ColdStartLinksAreEmittedOncePerUrlAndLogged) {
  testing::TestApp app;
  testing::LogCapture logs;
  auto client = app.connect();
  CommandLine cl;
  cl.rest = {"talven://auth?code=cold", "not-a-link", "talven://second"};
  emit_cold_start_deep_links(app.ctx(), cl);
  ASSERT_TRUE(client->wait_event_count("deep-link-received", 2, 10s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client->event_frames("deep-link-received"),
            (std::vector<Json>{frame("talven://auth?code=cold", false), frame("talven://second", false)}));
  EXPECT_TRUE(logs.contains(kApp, "INFO", R"(Cold start deep link URLs: ["talven://auth?code=[redacted]","talven://second"])"));

  testing::LogCapture quiet;
  emit_cold_start_deep_links(app.ctx(), CommandLine{});
  EXPECT_FALSE(quiet.contains_text("Cold start deep link URLs"));
}

TEST(StartupHook, EveryCloseRequestBecomesOneConfirmQuitUntilTheQuitIsConfirmed) {
  testing::TestApp app;
  RecordingWindow window;
  auto client = app.connect();
  install_close_handling(app.ctx(), window);
  ASSERT_TRUE(window.close_handler);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(window.close_handler()) << "the window must stay";
  ASSERT_TRUE(client->wait_event_count("confirm-quit", 3, 10s));
  app.ctx().quit_confirmed.exchange(true);
  EXPECT_TRUE(window.close_handler()) << "a confirmed quit lets the close go ahead";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client->events("confirm-quit"), (std::vector<Json>{nullptr, nullptr, nullptr}));
}

TEST(SecondLaunch, ForwardsDeepLinkArgumentsReportsTheUrlsAndBringsTheWindowForward) {
  testing::TestApp app;
  RecordingWindow window;
  auto client = app.connect();
  platform::LaunchMessage launch{{"talven://auth?code=abc", "talven:/", "12345678", "talven://", "--flag"}, "/tmp"};
  shell::handle_second_launch(app.ctx(), launch, &window);
  EXPECT_EQ(window.brought_to_front, 1);
  ASSERT_TRUE(client->wait_event_count("deep-link-received", 2, 10s));
  ASSERT_TRUE(client->wait_event("deep-link://new-url", 10s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client->events("deep-link-received"), (std::vector<Json>{"talven://auth?code=abc", "talven://"}));
  EXPECT_EQ(client->events("deep-link://new-url"), std::vector<Json>{Json::array({"talven://auth?code=abc", "talven://"})});

  shell::handle_second_launch(app.ctx(), {{"short"}, "/"}, nullptr);  // no window: nothing to bring forward
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client->events("deep-link-received").size(), 2u);
  EXPECT_EQ(client->events("deep-link://new-url").size(), 1u);
}

}  // namespace
}  // namespace talven
