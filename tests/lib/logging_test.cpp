#include <gtest/gtest.h>

#include <mutex>

#include <regex>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "shell/events.hpp"
#include "support/temp_dir.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<fs::path> rotated_files(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    auto name = e.path().filename().string();
    if (name != "talven.log") out.push_back(e.path());
  }
  return out;
}

class LoggingTest : public ::testing::Test {
 protected:
  // The logger hands records to UI listeners from a thread of its own; re-initialising it ends that
  // thread after it has delivered what was queued, so the hub it delivers to must still exist then.
  void TearDown() override { logging::init({.to_stdout = true}); }
  TempDir dir_;
  EventHub hub_;
};

TEST_F(LoggingTest, LineFormatLevelsAndInfoFilter) {
  logging::init({.log_dir = dir_.path(), .to_stdout = false});
  logging::get(log_target::kApp).info("Application starting up");
  logging::get(log_target::kProjects).warn("Killing stale process {} on port {}", 12, 3100);
  logging::get(log_target::kJob).error("Failed to create Windows Job Object");
  logging::get(log_target::kApp).debug("App handle initialized for package: talven");
  logging::flush();
  std::string text = testing::read_text(dir_ / "talven.log");
  std::regex line(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]+)\]\[([A-Z]+)\] (.*))");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << text;  // the Debug record is dropped
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
  EXPECT_EQ(m[1], "talven_lib");
  EXPECT_EQ(m[2], "INFO");
  EXPECT_EQ(m[3], "Application starting up");
  ASSERT_TRUE(std::regex_match(lines[1], m, line));
  EXPECT_EQ(m[1], "talven_lib::commands::projects");
  EXPECT_EQ(m[2], "WARN");
  EXPECT_EQ(m[3], "Killing stale process 12 on port 3100");
  ASSERT_TRUE(std::regex_match(lines[2], m, line));
  EXPECT_EQ(m[1], "talven_lib::utils::platform::job");
  EXPECT_EQ(m[2], "ERROR");
}

TEST_F(LoggingTest, TimestampsAreUtc) {
  setenv("TZ", "Asia/Kathmandu", 1);  // +05:45: any local-time leak shows
  tzset();
  logging::init({.log_dir = dir_.path(), .to_stdout = false});
  auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  logging::get(log_target::kApp).info("tick");
  logging::flush();
  unsetenv("TZ");
  tzset();
  std::string text = testing::read_text(dir_ / "talven.log");
  auto day = std::chrono::floor<std::chrono::days>(before);
  std::chrono::hh_mm_ss hms{before - day};
  char hour[32];
  std::snprintf(hour, sizeof hour, "][%02ld:", static_cast<long>(hms.hours().count()));
  // The hour may roll over between the two readings only at the top of the hour; accept either.
  auto next = std::chrono::hh_mm_ss{before + std::chrono::seconds(2) - day};
  char hour2[32];
  std::snprintf(hour2, sizeof hour2, "][%02ld:", static_cast<long>(next.hours().count() % 24));
  EXPECT_TRUE(text.find(hour) != std::string::npos || text.find(hour2) != std::string::npos) << text;
}

TEST_F(LoggingTest, RotationKeepsExactlyOnePreviousFile) {
  logging::init({.log_dir = dir_.path(), .to_stdout = false, .max_file_bytes = 2000});
  std::string filler(100, 'x');
  auto& log = logging::get(log_target::kApp);
  for (int i = 0; i < 25; ++i) log.info("first {} {}", i, filler);  // ~3500 bytes: one rotation
  ASSERT_EQ(rotated_files(dir_.path()).size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a rotation in another second: new name
  for (int i = 0; i < 25; ++i) log.info("second {} {}", i, filler);
  logging::flush();
  auto rotated = rotated_files(dir_.path());
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_TRUE(std::regex_match(rotated[0].filename().string(),
                               std::regex(R"(talven_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)")))
      << rotated[0];
  EXPECT_LE(fs::file_size(dir_ / "talven.log"), 2000u);
  EXPECT_LE(fs::file_size(rotated[0]), 2000u);
  // The newest lines are in the current file, the ones before them in the rotated one.
  EXPECT_NE(testing::read_text(dir_ / "talven.log").find("second 24"), std::string::npos);
}

TEST_F(LoggingTest, DefaultLimitIs40000Bytes) {
  logging::init({.log_dir = dir_.path(), .to_stdout = false});
  std::string filler(200, 'y');
  for (int i = 0; i < 190; ++i) logging::get(log_target::kApp).info("{} {}", i, filler);  // ~45 kB
  logging::flush();
  EXPECT_EQ(rotated_files(dir_.path()).size(), 1u);
  EXPECT_LE(fs::file_size(rotated_files(dir_.path())[0]), 40000u);
  EXPECT_GT(fs::file_size(rotated_files(dir_.path())[0]), 39000u);
}

TEST_F(LoggingTest, RecordsReachUiClientsAsLogEvents) {
  EventHub& hub = hub_;
  std::mutex mutex;
  std::vector<Json> payloads;
  // A listener that logs itself, as a client that reports a failed send would: delivery must neither
  // deadlock on the logger's lock nor feed the listener's own line back to it.
  auto sub = hub.subscribe([&](const Event& e) {
    if (e.name != "log://log") return;
    logging::get(log_target::kApp).info("listener saw a log event");
    std::lock_guard lock(mutex);
    payloads.push_back(e.payload);
  });
  logging::init({.to_stdout = false, .events = &hub});
  logging::get(log_target::kAuth).warn("hello {}", 1);
  logging::init({.to_stdout = false});  // delivers what is queued, then stops the emitting thread
  std::lock_guard lock(mutex);
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0]["level"], 4);
  std::string message = payloads[0]["message"];
  EXPECT_TRUE(message.ends_with("[talven_lib::commands::auth][WARN] hello 1")) << message;
}

// A value from outside (a recovery file name, a notification title) cannot forge a record or wipe the
// history: control characters are escaped on every output, and a record is cut at kMaxRecordBytes.
TEST_F(LoggingTest, ValuesCannotForgeRecordsOrRotateHistoryAway) {
  EventHub& hub = hub_;
  std::vector<std::string> ui_messages;
  auto sub = hub.subscribe([&](const Event& e) {
    if (e.name == "log://log") ui_messages.push_back(e.payload["message"]);
  });
  logging::init({.log_dir = dir_.path(), .to_stdout = false, .events = &hub});
  auto& log = logging::get(log_target::kRecovery);
  log.info("before");
  struct Case {
    std::string value;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"a\n[2026-01-01][00:00:00][talven_lib][ERROR] forged", R"(a\n[2026-01-01][00:00:00][talven_lib][ERROR] forged)"},
      {"cr\rtab\tbell\x07" "esc\x1b[2Jdel\x7f", R"(cr\rtab\tbell\x07esc\x1b[2Jdel\x7f)"},
      {"caf\xC3\xA9 \\ plain", "caf\xC3\xA9 \\ plain"},
  };
  for (const auto& c : cases) log.info("Loading emergency data from file: {}", c.value);
  log.info("Sending native notification: {}", std::string(30u << 20, 'x'));
  log.info("after");
  logging::flush();

  std::vector<std::string> lines;
  std::istringstream in(testing::read_text(dir_ / "talven.log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), cases.size() + 3);  // one line per record, none forged, none rotated away
  EXPECT_TRUE(lines.front().ends_with("] before"));
  EXPECT_TRUE(lines.back().ends_with("] after"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(lines[i + 1].ends_with("] Loading emergency data from file: " + cases[i].written)) << lines[i + 1];
    EXPECT_TRUE(ui_messages[i + 1].ends_with(cases[i].written)) << ui_messages[i + 1];
  }
  const std::string& huge = lines[cases.size() + 1];
  EXPECT_LT(huge.size(), logging::kMaxRecordBytes + 200);
  EXPECT_TRUE(huge.ends_with(" more bytes not logged]")) << huge.substr(huge.size() - 80);
  EXPECT_LT(ui_messages[cases.size() + 1].size(), logging::kMaxRecordBytes + 200);
  EXPECT_TRUE(rotated_files(dir_.path()).empty());
}

}  // namespace
}  // namespace talven
