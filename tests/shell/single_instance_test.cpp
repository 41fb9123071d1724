// One instance per AppDataDir: the hand-over in-process, then with two real processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"
#include "utils/platform/single_instance.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::unique_ptr<platform::SingleInstance> claim_first(const fs::path& data_dir) {
  auto claim = platform::claim_single_instance(data_dir, {});
  if (!claim) throw std::runtime_error(claim.error());
  if (!std::holds_alternative<std::unique_ptr<platform::SingleInstance>>(*claim)) {
    throw std::runtime_error("expected to be the first instance");
  }
  return std::move(std::get<std::unique_ptr<platform::SingleInstance>>(*claim));
}

TEST(SingleInstance, LaterLaunchHandsItsArgumentsAndDirectoryToTheFirst) {
  testing::TempDir data;
  auto first = claim_first(data.path());
  std::mutex mutex;
  std::vector<platform::LaunchMessage> received;
  first->listen([&](platform::LaunchMessage m) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(m));
  });

  platform::LaunchMessage launch{{"talven://auth?code=abc", "two words", "ünïcode"}, "/some/dir"};
  auto second = platform::claim_single_instance(data.path(), launch);
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(std::holds_alternative<platform::HandedOver>(*second));
  {
    // The hand-over is confirmed only after the first instance has taken it.
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, launch.args);
    EXPECT_EQ(received[0].cwd, "/some/dir");
  }

  // Another data folder is another application instance.
  testing::TempDir other;
  auto unrelated = claim_first(other.path());

  // Once given up (a relaunch), the next launch is the first again.
  first->release();
  auto again = claim_first(data.path());
  EXPECT_TRUE(again);
}

TEST(SingleInstance, ACrashedInstanceDoesNotBlockTheNextStart) {
  testing::TempDir data;
  {
    testing::ServeProcess crashed({.data_dir = data.path()});
    crashed.signal(SIGKILL);
    crashed.wait_exit(10s);
  }
  // Its socket file is still there; its lock went with the process.
  testing::ServeProcess next({.data_dir = data.path()});
  testing::IpcClient client(next.port(), next.token());
  EXPECT_EQ(client.call_ok("plugin:app|version"), "0.1.0");
}

TEST(SingleInstance, SecondLaunchLeavesOneProcessAndTheFirstEmitsItsDeepLinks) {
  testing::TempDir data;
  testing::ServeProcess first({.data_dir = data.path()});
  testing::IpcClient client(first.port(), first.token());

  auto second = testing::run_program({TALVEN_BINARY_PATH, "talven://auth?code=abc", "talven:/", "12345678", "talven://"},
                                     {{"TALVEN_DATA_DIR", data.path().string()}}, 30s);
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_TRUE(testing::process_alive(first.pid()));

  // The callback emits the two qualifying arguments; the deep-link facility reports the URLs among them
  // and the start-up hook emits each again (no window here, so no direct emission).
  ASSERT_TRUE(client.wait_event_count("deep-link-received", 4, 20s));
  std::this_thread::sleep_for(300ms);
  auto links = client.events("deep-link-received");
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(std::count(links.begin(), links.end(), Json("talven://auth?code=abc")), 2);
  EXPECT_EQ(std::count(links.begin(), links.end(), Json("talven://")), 2);
  EXPECT_EQ(client.events("deep-link://new-url"), std::vector<Json>{Json::array({"talven://auth?code=abc", "talven://"})});
  for (const auto& f : client.event_frames("deep-link-received")) EXPECT_FALSE(f.contains("target")) << f;

  std::string log = testing::read_text(data / "logs" / "talven.log");
  EXPECT_NE(log.find("[talven_lib][INFO] Another launch handed over 4 arguments"), std::string::npos) << log;
  EXPECT_NE(log.find(R"([talven_lib][INFO] on_open_url fired with 2 URLs: ["talven://auth?code=[redacted]","talven://"])"),
            std::string::npos) << log;
  EXPECT_NE(log.find("[talven_lib][INFO] Emitting deep-link-received: talven://auth?code=[redacted]"), std::string::npos);
  // The one-time sign-in code trades for a session: it never reaches the log.
  EXPECT_EQ(log.find("code=abc"), std::string::npos) << log;

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(20s), 0);
}

TEST(StartupLines, TheLogShowsTheHookStepsInOrder) {
  testing::TempDir data;
  testing::ServeProcess app({.data_dir = data.path(), .extra_args = {"talven://auth?code=cold"}});
  app.signal(SIGTERM);
  ASSERT_EQ(app.wait_exit(20s), 0) << app.output();
  std::string log = testing::read_text(data / "logs" / "talven.log");
  auto starting = log.find("[talven_lib][INFO] Application starting up");
  auto cold = log.find(R"([talven_lib][INFO] Cold start deep link URLs: ["talven://auth?code=[redacted]"])");
  auto stopping = log.find("[talven_lib][INFO] Termination signal received, shutting down");
  ASSERT_NE(starting, std::string::npos) << log;
  ASSERT_NE(cold, std::string::npos) << log;
  ASSERT_NE(stopping, std::string::npos) << log;
  EXPECT_LT(starting, cold);
  EXPECT_LT(cold, stopping);
}

}  // namespace
}  // namespace talven
