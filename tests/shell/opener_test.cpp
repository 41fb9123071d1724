#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "shell/opener.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/wait.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A stand-in for xdg-open: writes its argument count and arguments, one per line, and exits with `code`.
// The record appears whole (renamed into place), so a test can read it as soon as it exists.
fs::path fake_opener(const testing::TempDir& dir, const fs::path& record, int code = 0) {
  auto script = dir / "opener.sh";
  const std::string partial = record.string() + ".partial";
  testing::write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" + partial +
                                  "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + partial + "'; done\nmv '" +
                                  partial + "' '" + record.string() + "'\nexit " + std::to_string(code) + "\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

using testing::wait_for_file;

TEST(Opener, OpensWebAndMailLinksAsOneArgumentOfTheOpener) {
  testing::TempDir dir;
  Settings settings = Settings::for_data_dir(dir / "data");
  for (std::string url : {"https://example.com/a?q=$(touch%20x);b&c='d'", "http://localhost:3100/",
                          "mailto:someone@example.com?subject=Hi", "HTTPS://Example.com/"}) {
    auto record = dir / "record.txt";
    fs::remove(record);
    settings.opener = fake_opener(dir, record).string();
    ASSERT_TRUE(shell::open_url(settings, url)) << url;
    EXPECT_EQ(wait_for_file(record), "1\n" + url + "\n");
  }
}

TEST(Opener, RefusesEveryOtherKindOfUrlWithoutStartingAnything) {
  testing::TempDir dir;
  Settings settings = Settings::for_data_dir(dir / "data");
  auto record = dir / "record.txt";
  settings.opener = fake_opener(dir, record).string();
  for (std::string url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "talven://auth?code=x",
                          "http://", "https:// example.com", "", "-h", "example.com", "data:text/html,hi"}) {
    auto opened = shell::open_url(settings, url);
    ASSERT_FALSE(opened) << url;
    EXPECT_EQ(opened.error(), "refusing to open `" + url + "`: only http, https and mailto links are opened");
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(record));
}

TEST(Opener, ReportsAnOpenerThatFailsOrCannotRun) {
  testing::TempDir dir;
  Settings settings = Settings::for_data_dir(dir / "data");
  settings.opener = fake_opener(dir, dir / "record.txt", 3).string();
  auto failed = shell::open_url(settings, "https://example.com/");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "`" + settings.opener + "` exited with code 3");

  settings.opener = (dir / "no-such-opener").string();
  auto missing = shell::open_url(settings, "https://example.com/");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot run `" + settings.opener + "`: No such file or directory"))
      << missing.error();
}

TEST(Opener, ThePageOpensLinksThroughThePluginInBothModes) {
  testing::TempDir dir;
  auto record = dir / "record.txt";
  testing::TestApp app([&](Settings& s) { s.opener = fake_opener(dir, record).string(); });
  auto client = app.connect();
  EXPECT_EQ(client->call_ok("plugin:opener|open_url", {{"url", "https://example.com/docs"}}), Json(nullptr));
  EXPECT_EQ(wait_for_file(record), "1\nhttps://example.com/docs\n");
  EXPECT_EQ(client->call_error("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            Json("refusing to open `file:///etc/passwd`: only http, https and mailto links are opened"));
  EXPECT_EQ(client->call_error("plugin:opener|open_url", Json::object()),
            Json("invalid args `url` for plugin `opener|open_url`: expected text"));
}

}  // namespace
}  // namespace talven
