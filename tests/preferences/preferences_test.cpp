#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <thread>

#include "commands/preferences/store.hpp"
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

const std::string kTarget(log_target::kPreferences);

class PreferencesTest : public ::testing::Test {
 protected:
  fs::path file() const { return app_.data_dir() / "preferences.json"; }
  // Temporary files of replacing writes ("preferences.json.<16 hex digits>.tmp") left in AppDataDir.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(app_.data_dir())) {
      if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
    }
    return out;
  }
  TestApp app_;
};

TEST_F(PreferencesTest, WithoutAFileLoadGivesTheDefaultsAndWritesNothing) {
  testing::LogCapture logs;
  auto client = app_.connect();
  EXPECT_EQ(dump_compact(client->call_ok("load_preferences")), R"({"theme":"system","language":null})");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Preferences file not found, using defaults"));
}

TEST_F(PreferencesTest, SaveWritesMembersInOrderAndOmitsAbsentOptionalOnes) {
  struct Case {
    Json given;
    std::string written;
  };
  const Case cases[] = {
      {Json{{"onboarding_completed", true}, {"last_active_project_id", "p1"}, {"language", "de"}, {"theme", "dark"}},
       "{\n  \"theme\": \"dark\",\n  \"language\": \"de\",\n  \"last_active_project_id\": \"p1\",\n"
       "  \"onboarding_completed\": true\n}"},
      {Json{{"theme", "light"}}, "{\n  \"theme\": \"light\",\n  \"language\": null\n}"},
      // The deploy target chosen in the UI survives a save and a load.
      {Json{{"deploy_mode", "own-account"}, {"theme", "light"}},
       "{\n  \"theme\": \"light\",\n  \"language\": null,\n  \"deploy_mode\": \"own-account\"\n}"},
      {Json{{"theme", "system"}, {"language", nullptr}, {"last_active_project_id", nullptr}, {"onboarding_completed", false}},
       "{\n  \"theme\": \"system\",\n  \"language\": null,\n  \"onboarding_completed\": false\n}"},
  };
  testing::LogCapture logs;
  auto client = app_.connect();
  for (const auto& c : cases) {
    EXPECT_EQ(client->call_ok("save_preferences", Json{{"preferences", c.given}}), Json(nullptr));
    EXPECT_EQ(testing::read_text(file()), c.written);
    EXPECT_TRUE(temp_files().empty());
    // What was saved loads back as the same record.
    auto loaded = client->call_ok("load_preferences");
    EXPECT_EQ(dump_pretty(loaded), c.written);
  }
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Successfully saved preferences to " + file().string()));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Successfully loaded preferences"));
}

TEST_F(PreferencesTest, AThemeOutsideTheThreeIsRefusedAndTouchesNothing) {
  const std::string before = "{\n  \"theme\": \"dark\",\n  \"language\": null\n}";
  testing::write_text(file(), before);
  auto client = app_.connect();
  for (const char* theme : {"Dark", "LIGHT", "", " system", "blue"}) {
    Json error = client->call_error("save_preferences", Json{{"preferences", Json{{"theme", theme}}}});
    EXPECT_EQ(error, Json("Invalid theme: must be 'light', 'dark', or 'system'")) << theme;
    EXPECT_EQ(testing::read_text(file()), before);
    EXPECT_TRUE(temp_files().empty());
  }
}

TEST_F(PreferencesTest, ParseRulesForTheFileOnDisk) {
  struct Case {
    std::string text;
    std::optional<std::string> theme;  // loads with this theme, or fails with `error`
    std::string error;
  };
  const Case cases[] = {
      {R"({"theme":"dark","language":"fr","colour":"red","nested":{"x":[1,2]}})", "dark", ""},
      {R"({"theme":"light","language":null,"last_active_project_id":null,"onboarding_completed":null})", "light", ""},
      // Loading does not judge the theme; only saving does.
      {R"({"theme":"purple"})", "purple", ""},
      {R"({"language":"en"})", std::nullopt, "Failed to parse preferences: missing field `theme`"},
      {R"({"theme":"dark","theme":"light"})", std::nullopt, "Failed to parse preferences: duplicate field `theme`"},
      {R"({"theme":"dark","language":"en","language":"de"})", std::nullopt,
       "Failed to parse preferences: duplicate field `language`"},
      {R"({"theme":"dark","deploy_mode":null})", "dark", ""},
      {R"({"theme":"dark","onboarding_completed":"yes"})", std::nullopt,
       "Failed to parse preferences: invalid type: string \"yes\", expected a boolean"},
  };
  auto client = app_.connect();
  for (const auto& c : cases) {
    testing::LogCapture logs;
    testing::write_text(file(), c.text);
    Json reply = client->call("load_preferences");
    if (c.theme) {
      ASSERT_TRUE(reply.contains("ok")) << c.text << " " << dump_compact(reply);
      EXPECT_EQ(reply["ok"]["theme"], *c.theme);
    } else {
      EXPECT_EQ(reply["error"], Json(c.error)) << c.text;
      const std::string reason = c.error.substr(std::string("Failed to parse preferences: ").size());
      EXPECT_TRUE(logs.contains(kTarget, "ERROR", "Failed to parse preferences JSON: " + reason)) << c.text;
    }
    // A broken file is left for the user's next save to replace, never repaired on load.
    EXPECT_EQ(testing::read_text(file()), c.text);
  }
  testing::write_text(file(), "{\"theme\": \"da");
  std::string message = client->call_error("load_preferences").get<std::string>();
  EXPECT_TRUE(message.starts_with("Failed to parse preferences: ")) << message;
}

TEST_F(PreferencesTest, AStaleTemporaryFileFromACrashIsHarmless) {
  // A crash after the temporary file was written but before the rename leaves both files behind.
  const std::string old_text = "{\n  \"theme\": \"dark\",\n  \"language\": \"en\"\n}";
  testing::write_text(file(), old_text);
  const fs::path stale = app_.data_dir() / "preferences.json.0123456789abcdef.tmp";
  testing::write_text(stale, "{\"theme\": \"light\", \"lang");
  auto client = app_.connect();
  EXPECT_EQ(client->call_ok("load_preferences")["theme"], "dark");
  EXPECT_EQ(testing::read_text(file()), old_text);

  // Every write makes a temporary file of its own: the leftover is neither read nor written.
  ASSERT_EQ(client->call_ok("save_preferences", Json{{"preferences", Json{{"theme", "light"}}}}), Json(nullptr));
  EXPECT_EQ(testing::read_text(file()), "{\n  \"theme\": \"light\",\n  \"language\": null\n}");
  EXPECT_EQ(temp_files(), std::vector<std::string>{stale.filename().string()});
  EXPECT_EQ(testing::read_text(stale), "{\"theme\": \"light\", \"lang");
}

TEST_F(PreferencesTest, WriteAndRenameFailuresReportTheirStepAndKeepTheOldFile) {
  auto client = app_.connect();
  const Json prefs = Json{{"preferences", Json{{"theme", "dark"}}}};

  // The rename cannot replace the target: a non-empty folder is in its place.
  fs::remove(file());
  fs::create_directories(file() / "x");
  {
    testing::LogCapture logs;
    std::string error = client->call_error("save_preferences", prefs).get<std::string>();
    EXPECT_TRUE(error.starts_with("Failed to finalize preferences file: ")) << error;
    EXPECT_TRUE(logs.contains_text("[ERROR] Failed to finalize preferences file: "));
    EXPECT_TRUE(temp_files().empty());
    EXPECT_TRUE(fs::is_directory(file() / "x"));
  }
  // The same folder cannot be read as the preferences file.
  EXPECT_EQ(client->call_error("load_preferences"), Json("Failed to read preferences file: Is a directory (os error 21)"));
}

TEST(PreferencesPaths, AppDataDirProblemsAreReportedAsText) {
  testing::TempDir root;
  testing::write_text(root / "file", "x");
  EventHub events;
  struct Case {
    std::expected<fs::path, std::string> data_dir;
    std::string prefix;
  };
  const Case cases[] = {
      {std::unexpected(std::string("no home folder")), "Failed to get app data directory: no home folder"},
      {root / "file" / "data", "Failed to create app data directory: "},
  };
  for (const auto& c : cases) {
    Settings settings = Settings::for_data_dir(root.path());
    settings.app_data_dir = c.data_dir;
    AppContext ctx(std::move(settings), events);
    auto loaded = preferences::load_preferences(ctx);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().starts_with(c.prefix)) << loaded.error();
    auto saved = preferences::save_preferences(ctx, AppPreferences{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with(c.prefix)) << saved.error();
  }
  // A missing AppDataDir is created with its parents on the first call.
  Settings settings = Settings::for_data_dir(root / "a" / "b");
  AppContext ctx(std::move(settings), events);
  EXPECT_TRUE(preferences::load_preferences(ctx).has_value());
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
}

TEST_F(PreferencesTest, ConcurrentSavesNeverLeaveAMixedFile) {
  // Values of very different lengths: if two writers shared the temporary file, a short value written over
  // a long one would leave the long one's tail behind.
  std::vector<AppPreferences> values;
  std::set<std::string> allowed;
  for (int i = 0; i < 8; ++i) {
    AppPreferences p;
    p.theme = i % 2 ? "dark" : "light";
    p.language = std::string(static_cast<std::size_t>(1 + i * 400), static_cast<char>('a' + i));
    if (i % 3 == 0) p.last_active_project_id = std::string(static_cast<std::size_t>(i * 50), 'p');
    allowed.insert(dump_pretty(to_json(p)));
    values.push_back(std::move(p));
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (std::size_t t = 0; t < values.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 40; ++n) {
        if (!preferences::save_preferences(app_.ctx(), values[t])) ++failures;
      }
    });
  }
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!stop) {
      std::error_code ec;
      if (!fs::exists(file(), ec)) continue;
      if (allowed.count(testing::read_text(file())) == 0) ++mixed;
    }
  });
  for (auto& t : threads) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(allowed.count(testing::read_text(file())), 1U);
}

// Two windows (two clients) change different preferences at the same time, each many times: every
// change is merged into the stored record under the backend's lock, so neither overwrites the other's.
TEST_F(PreferencesTest, TwoWindowsChangingDifferentPreferencesKeepBothChanges) {
  testing::write_text(file(), "{\n  \"theme\": \"dark\",\n  \"language\": \"fr\"\n}");
  auto first = app_.connect();
  auto second = app_.connect();
  // The two windows patch at the same time; each window's own changes follow one another, as a page's
  // do (calls one page sends together may run side by side).
  for (int i = 0; i < 20; ++i) {
    auto a = first->send_call("update_preferences", {{"patch", {{"theme", i % 2 ? "light" : "dark"}}}});
    auto b = second->send_call("update_preferences", {{"patch", {{"last_active_project_id", "p" + std::to_string(i)}}}});
    for (auto [client, call] : {std::pair{first.get(), a}, std::pair{second.get(), b}}) {
      auto reply = client->wait_reply(call, 30s);
      ASSERT_TRUE(reply.has_value());
      ASSERT_TRUE(reply->contains("ok")) << *reply;
    }
  }
  EXPECT_EQ(testing::read_text(file()),
            "{\n  \"theme\": \"light\",\n  \"language\": \"fr\",\n  \"last_active_project_id\": \"p19\"\n}");

  // The answer is the whole record; null clears an optional member; bad values change nothing.
  EXPECT_EQ(first->call_ok("update_preferences", {{"patch", {{"onboarding_completed", true}, {"last_active_project_id", nullptr}}}}),
            (Json{{"theme", "light"}, {"language", "fr"}, {"onboarding_completed", true}}));
  const std::string before = testing::read_text(file());
  EXPECT_EQ(first->call_error("update_preferences", {{"patch", {{"theme", "purple"}}}}),
            Json("Invalid theme: must be 'light', 'dark', or 'system'"));
  EXPECT_TRUE(first->call_error("update_preferences", {{"patch", {{"onboarding_completed", "yes"}}}})
                  .get<std::string>()
                  .starts_with("Invalid preferences patch: "));
  EXPECT_EQ(first->call_error("update_preferences", {{"patch", Json::array()}}),
            Json("Invalid preferences patch: expected an object"));
  EXPECT_EQ(testing::read_text(file()), before);

  // A file that cannot be parsed is replaced by the defaults with the change, as a whole save would.
  testing::write_text(file(), "{ broken");
  EXPECT_EQ(first->call_ok("update_preferences", {{"patch", {{"language", "vi"}}}}),
            (Json{{"theme", "system"}, {"language", "vi"}}));
  EXPECT_TRUE(temp_files().empty());
}

// The real executable killed while clients keep saving: whenever it dies, preferences.json holds one whole
// record, and the next run loads it and saves over it.
TEST(PreferencesCrash, KillingTheProcessDuringSavesLeavesAWholeFile) {
  testing::TempDir data;
  std::set<std::string> allowed;
  std::vector<Json> values;
  for (int i = 0; i < 4; ++i) {
    Json v{{"theme", i % 2 ? "dark" : "light"}, {"language", std::string(static_cast<std::size_t>(200'000 * (i + 1)), static_cast<char>('a' + i))}};
    allowed.insert(dump_pretty(v));
    values.push_back(std::move(v));
  }
  {
    testing::ServeProcess app({.data_dir = data.path()});
    testing::IpcClient client(app.port(), app.token());
    std::vector<std::int64_t> calls;
    for (int i = 0; i < 40; ++i) calls.push_back(client.send_call("save_preferences", {{"preferences", values[i % 4]}}));
    // Killed once the first saves are through, while the others are still being written.
    ASSERT_TRUE(client.wait_reply(calls[3], 30s).has_value()) << app.output();
    app.signal(SIGKILL);
    EXPECT_EQ(app.wait_exit(10s), 128 + SIGKILL);
  }
  EXPECT_EQ(allowed.count(testing::read_text(data / "preferences.json")), 1U);
  testing::ServeProcess app({.data_dir = data.path()});
  auto load = testing::post_command(app.port(), app.token(), "load_preferences", Json::object());
  EXPECT_EQ(load.status, 200) << load.body;
  auto save = testing::post_command(app.port(), app.token(), "update_preferences", Json{{"patch", Json{{"theme", "system"}}}});
  EXPECT_EQ(save.status, 200) << save.body;
  EXPECT_EQ(Json::parse(testing::read_text(data / "preferences.json"))["theme"], "system");
}

}  // namespace
}  // namespace talven
