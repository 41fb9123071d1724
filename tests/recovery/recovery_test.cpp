#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include "commands/recovery/file_name.hpp"
#include "commands/recovery/store.hpp"
#include "lib/log_targets.hpp"
#include "support/log_capture.hpp"
#include "support/serve_process.hpp"
#include "support/ipc_client.hpp"
#include "support/test_app.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestApp;

const std::string kTarget(log_target::kRecovery);
const std::string kPatternMessage = "Invalid filename: only alphanumeric characters, dashes, underscores, and dots allowed";

class RecoveryTest : public ::testing::Test {
 protected:
  fs::path dir() const { return app_.data_dir() / "recovery"; }
  TestApp app_;
};

TEST(RecoveryFileName, LengthAndPatternRules) {
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  std::string e_acute = "\xC3\xA9";
  std::string hundred_e_acute;
  for (int i = 0; i < 100; ++i) hundred_e_acute += e_acute;
  const Case cases[] = {
      {"crash-1", ""},
      {"state.v2", ""},
      {"a_b-c", ""},
      {"crash-1700000000000", ""},
      {"-", ""},
      {std::string(100, 'a'), ""},
      {std::string(98, 'a') + ".b", ""},
      {"", "Filename cannot be empty"},
      {std::string(101, 'a'), "Filename too long (max 100 characters)"},
      {hundred_e_acute + "a", "Filename too long (max 100 characters)"},
      // 100 characters but 200 bytes: the length rule counts characters, the pattern then refuses them.
      {hundred_e_acute, kPatternMessage},
      {"../x", kPatternMessage},
      {"a.b.c", kPatternMessage},
      {"a.", kPatternMessage},
      {".json", kPatternMessage},
      {"a b", kPatternMessage},
      {"a/b", kPatternMessage},
      {"a\\b", kPatternMessage},
      {"a.b_c", kPatternMessage},
      {"x\n", kPatternMessage},
      {std::string("a\0b", 3), kPatternMessage},
  };
  for (const auto& c : cases) {
    auto ok = recovery::validate_file_name(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(ok.has_value()) << c.name << ": " << ok.error();
    } else {
      ASSERT_FALSE(ok.has_value()) << c.name;
      EXPECT_EQ(ok.error(), c.error) << c.name;
    }
  }
}

TEST_F(RecoveryTest, AnyJsonValueRoundTripsAsAPrettyPrintedFile) {
  const Json values[] = {
      Json{{"zeta", 1}, {"alpha", Json::array({true, nullptr, 2.5})}, {"text", "quote \" and \n line"}},
      Json::array({1, "two", Json::object()}),
      Json("just text"),
      Json(42),
      Json(false),
      Json(nullptr),
  };
  testing::LogCapture logs;
  auto client = app_.connect();
  for (const auto& value : values) {
    EXPECT_EQ(client->call_ok("save_emergency_data", Json{{"filename", "crash-1"}, {"data", value}}), Json(nullptr));
    EXPECT_EQ(testing::read_text(dir() / "crash-1.json"), dump_pretty(value));
    // Member order survives the trip.
    EXPECT_EQ(dump_compact(client->call_ok("load_emergency_data", Json{{"filename", "crash-1"}})), dump_compact(value));
  }
  EXPECT_FALSE(fs::exists(dir() / "crash-1.tmp"));
  // Loading does not consume the file.
  EXPECT_TRUE(fs::exists(dir() / "crash-1.json"));
  for (const char* line : {"Saving emergency data to file: crash-1", "Loading emergency data from file: crash-1",
                           "Successfully loaded emergency data"}) {
    EXPECT_TRUE(logs.contains(kTarget, "INFO", line)) << line;
  }
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Successfully saved emergency data to " + (dir() / "crash-1.json").string()));

  // A dotted name keeps its dot in the file name.
  EXPECT_EQ(client->call_ok("save_emergency_data", Json{{"filename", "state.v2"}, {"data", 1}}), Json(nullptr));
  EXPECT_TRUE(fs::exists(dir() / "state.v2.json"));
}

TEST_F(RecoveryTest, RefusedNamesAndMissingFilesGiveTypedErrors) {
  testing::LogCapture logs;
  auto client = app_.connect();
  for (const std::string& name : {std::string("../x"), std::string(""), std::string(101, 'n')}) {
    Json save = client->call_error("save_emergency_data", Json{{"filename", name}, {"data", 1}});
    Json load = client->call_error("load_emergency_data", Json{{"filename", name}});
    EXPECT_EQ(save["type"], "ValidationError");
    EXPECT_EQ(load, save);
  }
  EXPECT_FALSE(fs::exists(app_.data_dir() / "x.json"));
  EXPECT_EQ(client->call_error("load_emergency_data", Json{{"filename", "never-saved"}}), (Json{{"type", "FileNotFound"}}));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Recovery file not found: " + (dir() / "never-saved.json").string()));

  testing::write_text(dir() / "broken.json", "{\"a\": ");
  Json parse = client->call_error("load_emergency_data", Json{{"filename", "broken"}});
  EXPECT_EQ(parse["type"], "ParseError");
  EXPECT_TRUE(logs.contains(kTarget, "ERROR", "Failed to parse recovery JSON: " + parse["message"].get<std::string>()));
}

TEST_F(RecoveryTest, SizeLimitIsOnThePrettyPrintedText) {
  // A JSON string prints as its characters plus two quotes.
  const Json exact(std::string(recovery::kMaxDataBytes - 2, 'x'));
  const Json over(std::string(recovery::kMaxDataBytes - 1, 'x'));
  ASSERT_EQ(dump_pretty(exact).size(), recovery::kMaxDataBytes);

  auto client = app_.connect();
  EXPECT_EQ(client->call_ok("save_emergency_data", Json{{"filename", "big"}, {"data", exact}}), Json(nullptr));
  EXPECT_EQ(fs::file_size(dir() / "big.json"), recovery::kMaxDataBytes);

  Json error = client->call_error("save_emergency_data", Json{{"filename", "big2"}, {"data", over}});
  EXPECT_EQ(dump_compact(error), R"({"type":"DataTooLarge","max_bytes":10485760})");
  EXPECT_FALSE(fs::exists(dir() / "big2.json"));
  EXPECT_FALSE(fs::exists(dir() / "big2.tmp"));

  // Indentation counts: an array whose compact form fits can be too large once pretty-printed.
  Json wide = Json::array();
  for (int i = 0; i < 2200000; ++i) wide.push_back(1);
  ASSERT_LT(dump_compact(wide).size(), recovery::kMaxDataBytes);
  ASSERT_GT(dump_pretty(wide).size(), recovery::kMaxDataBytes);
  auto r = recovery::save_emergency_data(app_.ctx(), "wide", wide);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), RecoveryError::DataTooLarge(recovery::kMaxDataBytes));
}

TEST_F(RecoveryTest, CleanupRemovesOnlyJsonFilesOlderThanSevenDays) {
  const std::int64_t now = 1'800'000'000;
  auto at = [](std::int64_t seconds) {
    return std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
  };
  struct File {
    std::string name;
    std::int64_t age_seconds;
    bool removed;
  };
  const File files[] = {
      {"x.json", 8 * 86400, true},
      {"state.v2.json", 30 * 86400, true},
      {"exactly.json", 7 * 86400, false},  // seven days to the second stays
      {"just-over.json", 7 * 86400 + 1, true},
      {"fresh.json", 60, false},
      {"old.txt", 30 * 86400, false},
      {"old.JSON", 30 * 86400, false},
      {"crash-1.tmp", 30 * 86400, false},
      {"future.json", -3600, false},
  };
  for (const auto& f : files) {
    testing::write_text(dir() / f.name, "1");
    fs::last_write_time(dir() / f.name, at(now - f.age_seconds));
  }
  // A link is judged by the age of what it points at.
  fs::create_symlink(dir() / "fresh.json", dir() / "link-to-fresh.json");

  testing::LogCapture logs;
  auto removed = recovery::cleanup_old_recovery_files(app_.ctx(), now);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 3U);
  for (const auto& f : files) {
    EXPECT_EQ(fs::exists(dir() / f.name), !f.removed) << f.name;
    if (f.removed) {
      EXPECT_TRUE(logs.contains(kTarget, "INFO", "Removed old recovery file: " + (dir() / f.name).string())) << f.name;
    }
  }
  EXPECT_TRUE(fs::exists(dir() / "link-to-fresh.json"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Cleaning up old recovery files"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Cleanup complete. Removed 3 old recovery files"));

  // Over IPC with the real clock; the folder is created when missing.
  fs::remove_all(dir());
  auto client = app_.connect();
  EXPECT_EQ(client->call_ok("cleanup_old_recovery_files"), Json(0));
  EXPECT_TRUE(fs::is_directory(dir()));
  testing::write_text(dir() / "old.json", "1");
  fs::last_write_time(dir() / "old.json", fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  testing::write_text(dir() / "new.json", "1");
  EXPECT_EQ(client->call_ok("cleanup_old_recovery_files"), Json(1));
  EXPECT_FALSE(fs::exists(dir() / "old.json"));
  EXPECT_TRUE(fs::exists(dir() / "new.json"));
}

TEST_F(RecoveryTest, ReplacingAFileNeverShowsAHalfWrittenValue) {
  // Left over from a crash between writing the temporary file and the rename.
  testing::write_text(dir() / "crash-1.json", "{\n  \"v\": 0\n}");
  testing::write_text(dir() / "crash-1.tmp", "{\"v\": 1, \"pa");
  auto loaded = recovery::load_emergency_data(app_.ctx(), "crash-1");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ((*loaded)["v"], 0);

  // Writers alternate between a small and a large value while a reader loads continuously.
  const Json small = Json{{"v", "s"}};
  const Json large = Json{{"v", std::string(2'000'000, 'L')}};
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      auto v = recovery::load_emergency_data(app_.ctx(), "crash-1");
      if (!v || !(*v == small || *v == large || (*v)["v"] == 0)) ++bad;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 15; ++i) {
        if (!recovery::save_emergency_data(app_.ctx(), "crash-1", (i + w) % 2 ? small : large)) ++bad;
      }
    });
  }
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  // Every write used a temporary file of its own and renamed it into place: only the crash's leftover
  // remains (it is never read, and never reused by a later write).
  std::vector<std::string> temporaries;
  for (const auto& e : fs::directory_iterator(dir())) {
    if (e.path().extension() == ".tmp") temporaries.push_back(e.path().filename().string());
  }
  EXPECT_EQ(temporaries, std::vector<std::string>{"crash-1.tmp"});
}

TEST_F(RecoveryTest, IoFailuresAreTypedAndLogged) {
  testing::LogCapture logs;
  // The target name is taken by a non-empty folder: the rename fails and the temporary file is removed.
  fs::create_directories(dir() / "taken.json" / "inside");
  auto r = recovery::save_emergency_data(app_.ctx(), "taken", Json(1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, RecoveryError::Kind::IoError);
  EXPECT_NE(r.error().message.find("os error"), std::string::npos) << r.error().message;
  EXPECT_TRUE(logs.contains(kTarget, "ERROR", "Failed to finalize emergency data file: " + r.error().message));
  EXPECT_FALSE(fs::exists(dir() / "taken.tmp"));
  auto load = recovery::load_emergency_data(app_.ctx(), "taken");
  ASSERT_FALSE(load.has_value());
  EXPECT_EQ(load.error(), RecoveryError::IoError("Is a directory (os error 21)"));
  EXPECT_TRUE(logs.contains(kTarget, "ERROR", "Failed to read recovery file: Is a directory (os error 21)"));

  // The recovery folder cannot be created: a file is in its place.
  fs::remove_all(dir());
  testing::write_text(dir(), "not a folder");
  for (auto error : {recovery::load_emergency_data(app_.ctx(), "x").error(),
                     recovery::save_emergency_data(app_.ctx(), "x", Json(1)).error(),
                     recovery::cleanup_old_recovery_files(app_.ctx()).error()}) {
    EXPECT_EQ(error.kind, RecoveryError::Kind::IoError);
    EXPECT_TRUE(error.message.starts_with("Failed to create recovery directory: ")) << error.message;
  }
}

// The real executable killed while a client keeps saving one name: whenever it dies, the file holds
// one whole value, and the next run loads it and replaces it.
TEST(RecoveryCrash, KillingTheProcessDuringSavesLeavesAWholeFile) {
  testing::TempDir data;
  const fs::path dir = data / "recovery";
  std::set<std::string> allowed;
  std::vector<Json> values;
  for (int i = 0; i < 4; ++i) {
    Json v{{"pad", std::string(static_cast<std::size_t>(250'000 * (i + 1)), static_cast<char>('a' + i))}};
    allowed.insert(dump_pretty(v));
    values.push_back(std::move(v));
  }
  {
    testing::ServeProcess app({.data_dir = data.path()});
    testing::IpcClient client(app.port(), app.token());
    std::vector<std::int64_t> calls;
    for (int i = 0; i < 40; ++i) {
      calls.push_back(client.send_call("save_emergency_data", {{"filename", "crash-1"}, {"data", values[i % 4]}}));
    }
    ASSERT_TRUE(client.wait_reply(calls[3], 30s).has_value()) << app.output();
    app.signal(SIGKILL);
    EXPECT_EQ(app.wait_exit(10s), 128 + SIGKILL);
  }
  EXPECT_EQ(allowed.count(testing::read_text(dir / "crash-1.json")), 1U);
  testing::ServeProcess app({.data_dir = data.path()});
  auto load = testing::post_command(app.port(), app.token(), "load_emergency_data", Json{{"filename", "crash-1"}});
  EXPECT_EQ(load.status, 200) << load.body;
  auto save = testing::post_command(app.port(), app.token(), "save_emergency_data",
                                    Json{{"filename", "crash-1"}, {"data", Json{{"after", true}}}});
  EXPECT_EQ(save.status, 200) << save.body;
  EXPECT_EQ(testing::read_text(dir / "crash-1.json"), "{\n  \"after\": true\n}");
}

}  // namespace
}  // namespace talven
