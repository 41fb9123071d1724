// The real application in window mode on a private X server: start-up, the page, close requests, a
// second launch and the clean exit.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "x11_helpers.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Window tests need a private X server; without Xvfb they say so and skip.
#define SKIP_WITHOUT_XVFB()                                                     \
  if (auto reason = testing::XvfbDisplay::unavailable_reason(); !reason.empty()) \
  GTEST_SKIP() << reason

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string log_of(const testing::TempDir& data) {
  auto p = data / "logs" / "talven.log";
  return fs::exists(p) ? testing::read_text(p) : std::string();
}

std::map<std::string, std::string> window_env(const testing::XvfbDisplay& x) {
  // Software rendering either way under Xvfb; without compositing the web process needs less memory.
  return {{"DISPLAY", x.name()}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"NO_AT_BRIDGE", "1"},
          {"TALVEN_OPENER", "/bin/true"}};
}

TEST(AppWindow, ShowsThePageAndTurnsEveryCloseRequestIntoOneConfirmQuit) {
  SKIP_WITHOUT_XVFB();
  testing::XvfbDisplay x;
  testing::TempDir data;
  testing::ServeProcess app({.data_dir = data.path(), .env = window_env(x),
                             .extra_args = {"talven://auth?code=cold"}, .window = true}, 60s);
  testing::IpcClient client(app.port(), app.token());

  ASSERT_TRUE(wait_for([&] { return log_of(data).find("Main window page loaded") != std::string::npos; }, 60s))
      << app.output();
  std::optional<testing::Geometry> where;
  ASSERT_TRUE(wait_for([&] { return (where = testing::find_window(x.name(), "talven")).has_value(); }, 20s));
  EXPECT_EQ(where->width, 1000);
  EXPECT_EQ(where->height, 700);
  // Centred on the 1280x800 screen.
  EXPECT_EQ(where->x, 140);
  EXPECT_EQ(where->y, 50);

  // The window facilities answer (in --serve mode these reject).
  EXPECT_EQ(client.call_ok("plugin:clipboard|write_text", {{"text", "from the test"}}), Json(nullptr));
  EXPECT_EQ(client.call_ok("plugin:clipboard|read_text"), "from the test");
  EXPECT_EQ(client.call_ok("plugin:window|is_maximized"), false);

  // The page's close button: one confirm-quit, and the window stays.
  EXPECT_EQ(client.call_ok("plugin:window|close"), Json(nullptr));
  ASSERT_TRUE(client.wait_event_count("confirm-quit", 1, 20s));
  // The window manager's close button (or Alt+F4): the same.
  ASSERT_TRUE(testing::request_window_close(x.name(), "talven"));
  ASSERT_TRUE(client.wait_event_count("confirm-quit", 2, 20s));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(client.events("confirm-quit").size(), 2u);
  EXPECT_TRUE(testing::process_alive(app.pid()));
  EXPECT_TRUE(testing::find_window(x.name(), "talven"));

  auto png = fs::path(TALVEN_TEST_ARTIFACTS) / "app-window.png";
  // "Page loaded" comes before the first paint, which a busy machine delays by seconds.
  std::size_t colours = 0;
  wait_for([&] { return (colours = testing::screenshot(x.name(), png, *where)) > 4; }, 30s);
  EXPECT_GT(colours, 4u) << "the window area of " << png << " looks blank";

  // A browser hands a sign-in link to a second launch: it ends, the first emits the link, globally and
  // addressed to the main window.
  auto second = testing::run_program({TALVEN_BINARY_PATH, "talven://auth?code=abc", "12345678"},
                                     {{"TALVEN_DATA_DIR", data.path().string()}, {"DISPLAY", x.name()}}, 30s);
  EXPECT_EQ(second.exit_code, 0) << second.output;
  ASSERT_TRUE(client.wait_event_count("deep-link-received", 3, 20s));
  std::this_thread::sleep_for(300ms);
  auto frames = client.event_frames("deep-link-received");
  ASSERT_EQ(frames.size(), 3u);
  int direct = 0;
  for (const auto& f : frames) {
    EXPECT_EQ(f["payload"], "talven://auth?code=abc");
    if (f.contains("target")) {
      EXPECT_EQ(f["target"], "main");
      ++direct;
    }
  }
  EXPECT_EQ(direct, 1);

  app.signal(SIGTERM);
  ASSERT_EQ(app.wait_exit(30s), 0) << app.output();

  std::string log = log_of(data);
  auto starting = log.find("[talven_lib][INFO] Application starting up");
  auto cold = log.find(R"([talven_lib][INFO] Cold start deep link URLs: ["talven://auth?code=[redacted]"])");
  auto loaded = log.find("[talven_lib][INFO] Main window page loaded");
  auto direct_line = log.find("[talven_lib][INFO] Also emitting to main window directly");
  ASSERT_NE(starting, std::string::npos) << log;
  ASSERT_NE(cold, std::string::npos) << log;
  ASSERT_NE(loaded, std::string::npos) << log;
  EXPECT_NE(direct_line, std::string::npos) << log;
  EXPECT_LT(starting, cold);
  EXPECT_LT(cold, loaded);
  EXPECT_EQ(log.find(app.token()), std::string::npos) << "the token must never be logged";
  EXPECT_EQ(log.find("code=abc"), std::string::npos) << "nor a sign-in code";

  auto state = Json::parse(testing::read_text(data / ".window-state.json"));
  EXPECT_EQ(state["main"]["width"], 1000);
  EXPECT_EQ(state["main"]["height"], 700);
  EXPECT_EQ(state["main"]["x"], 140);
  EXPECT_EQ(state["main"]["visible"], true);
  EXPECT_EQ(state["main"]["decorations"], false);
}

TEST(AppWindow, ComesBackWhereItWasLeft) {
  SKIP_WITHOUT_XVFB();
  testing::XvfbDisplay x;
  testing::TempDir data;
  testing::write_text(data / ".window-state.json",
                      R"({"main": {"width": 1100, "height": 760, "x": 20, "y": 30, "maximized": false,
                                   "visible": true, "decorations": false, "fullscreen": false}})");
  testing::ServeProcess app({.data_dir = data.path(), .env = window_env(x), .window = true}, 60s);
  std::optional<testing::Geometry> where;
  ASSERT_TRUE(wait_for([&] { return (where = testing::find_window(x.name(), "talven")).has_value(); }, 30s));
  EXPECT_EQ(where->width, 1100);
  EXPECT_EQ(where->height, 760);
  EXPECT_EQ(where->x, 20);
  EXPECT_EQ(where->y, 30);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(30s), 0) << app.output();
}

TEST(AppWindow, WithoutADisplayTheUiIsServedInstead) {
  testing::TempDir data;
  testing::ServeProcess app({.data_dir = data.path(), .env = {{"DISPLAY", ":987"}, {"WAYLAND_DISPLAY", ""}},
                             .window = true}, 60s);
  testing::IpcClient client(app.port(), app.token());
  EXPECT_EQ(client.call_error("plugin:window|minimize"), "plugin `window|minimize` needs the desktop window");
  EXPECT_NE(app.output().find("no desktop window (cannot open display \":987\"); serving the UI instead"),
            std::string::npos)
      << app.output();
  app.signal(SIGINT);
  EXPECT_EQ(app.wait_exit(20s), 0);
}

}  // namespace
}  // namespace talven
