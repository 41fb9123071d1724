// A chat turn streaming many stream-json lines through the runner and the IPC server to a WebSocket
// client (the fake claude prints them from a shell loop), and the preferences save with its flushes.
// Prints lines per second end to end and save latencies.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "commands/chat/runner.hpp"
#include "commands/preferences/store.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "support/test_app.hpp"
#include "types/ids.hpp"

using namespace talven;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int main() {
  testing::TestApp app;
  auto client = app.connect();
  fs::path claude = app.home_dir() / ".local" / "bin" / "claude";
  fs::create_directories(claude.parent_path());
  fs::copy_file(fs::path(TALVEN_SOURCE_DIR) / "tests" / "fakes" / "claude", claude);
  fs::permissions(claude, fs::perms::owner_all);

  constexpr int kLines = 20000;
  fs::path dir = app.data_dir() / "projects" / "bench";
  fs::create_directories(dir);
  // One line of a realistic size (about 200 bytes), printed by awk so the agent side is not the limit.
  testing::write_text(dir / "turn.sh",
                      "awk 'BEGIN { for (i = 0; i < " + std::to_string(kLines) +
                          "; i++) printf \"{\\\"type\\\":\\\"assistant\\\",\\\"message\\\":{\\\"content\\\":[{\\\"type\\\":"
                          "\\\"text\\\",\\\"text\\\":\\\"line %d lorem ipsum dolor sit amet consectetur adipiscing elit "
                          "sed do eiusmod tempor incididunt ut labore et dolore magna\\\"}]}}\\n\", i }'\n");
  for (int round = 0; round < 3; ++round) {
    std::string sid = new_uuid_v4();
    auto t0 = Clock::now();
    client->call_ok("send_chat_message",
                    {{"sessionId", sid}, {"message", "go"}, {"workingDir", dir.string()}, {"isFirstTurn", true}});
    client->wait_event("chat-done-" + sid, std::chrono::seconds(120));
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::size_t got = client->events("chat-event-" + sid).size();
    std::printf("chat turn: %zu lines in %.3f s = %.0f lines/s at the client\n", got, seconds,
                static_cast<double>(got) / seconds);
  }
  while (chat::running_readers() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // Each save logs a line; the figures are what this program prints.
  logging::get(log_target::kPreferences).set_level(spdlog::level::warn);
  std::vector<double> us;
  AppPreferences prefs;
  prefs.theme = "dark";
  prefs.language = "en";
  for (int i = 0; i < 200; ++i) {
    auto t0 = Clock::now();
    (void)preferences::save_preferences(app.ctx(), prefs);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("save_preferences: p50=%.0fus p99=%.0fus (temporary file, flush, rename, folder flush)\n",
              us[us.size() / 2], us[us.size() * 99 / 100]);
  return 0;
}
