// cleanup_orphan_projects over the IPC server.
#include <gtest/gtest.h>

#include "immutable_file.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;
using testing::write_text;

std::string registry_with_slugs(const TestApp& app, std::initializer_list<std::string> slugs) {
  Json projects = Json::array();
  int n = 0;
  for (const auto& slug : slugs) {
    projects.push_back({{"id", "00000000-0000-4000-8000-00000000000" + std::to_string(n)},
                        {"name", slug},
                        {"slug", slug},
                        {"path", (app.data_dir() / "projects" / slug).string()},
                        {"port", 3100 + n},
                        {"template", "claude"},
                        {"go_server_pid", nullptr},
                        {"created_at", "2026-01-31T14:05:09+00:00"}});
    ++n;
  }
  return dump_pretty(Json{{"projects", projects}, {"next_port", 3100 + n}});
}

class OrphanSweepTest : public ::testing::Test {
 protected:
  fs::path projects() const { return app_.data_dir() / "projects"; }
  TestApp app_;
};

TEST_F(OrphanSweepTest, RemovesOnlyUnregisteredFolders) {
  write_text(app_.data_dir() / "projects.json", registry_with_slugs(app_, {"shop", "blog"}));
  write_text(projects() / "shop" / "main.go", "package main");
  write_text(projects() / "blog" / "main.go", "package main");
  write_text(projects() / "half-made" / ".talven" / "CLAUDE.md", "x");
  fs::create_directories(projects() / "empty-leftover");
  write_text(projects() / "notes.txt", "a file, not a project folder");

  testing::LogCapture logs;
  auto client = app_.connect();
  Json removed = client->call_ok("cleanup_orphan_projects");
  std::vector<std::string> names = removed.get<std::vector<std::string>>();
  std::sort(names.begin(), names.end());  // listing order is the file system's
  EXPECT_EQ(names, (std::vector<std::string>{"empty-leftover", "half-made"}));
  EXPECT_TRUE(fs::exists(projects() / "shop" / "main.go"));
  EXPECT_TRUE(fs::exists(projects() / "blog" / "main.go"));
  EXPECT_TRUE(fs::exists(projects() / "notes.txt"));
  EXPECT_FALSE(fs::exists(projects() / "half-made"));
  EXPECT_TRUE(logs.contains("talven_lib::commands::projects", "INFO", "Removed orphan project directory: half-made"));

  EXPECT_EQ(client->call_ok("cleanup_orphan_projects"), Json::array());  // nothing left to do
}

TEST_F(OrphanSweepTest, WithoutARegistryNothingIsRemoved) {
  auto client = app_.connect();
  EXPECT_EQ(client->call_ok("cleanup_orphan_projects"), Json::array());  // no projects folder at all

  write_text(projects() / "shop" / "main.go", "package main");
  write_text(projects() / "blog" / "main.go", "package main");
  EXPECT_EQ(client->call_ok("cleanup_orphan_projects"), Json::array());
  EXPECT_TRUE(fs::exists(projects() / "shop" / "main.go"));
  EXPECT_TRUE(fs::exists(projects() / "blog" / "main.go"));
  EXPECT_FALSE(fs::exists(app_.data_dir() / "projects.json"));
}

TEST_F(OrphanSweepTest, AnUnreadableRegistryStopsTheSweep) {
  write_text(app_.data_dir() / "projects.json", R"({"projects":[]})");
  write_text(projects() / "shop" / "main.go", "package main");
  auto client = app_.connect();
  EXPECT_EQ(client->call_error("cleanup_orphan_projects"),
            (Json{{"type", "IoError"}, {"message", "Failed to parse projects file: missing field `next_port`"}}));
  EXPECT_TRUE(fs::exists(projects() / "shop" / "main.go"));
}

TEST_F(OrphanSweepTest, AFolderThatCannotBeRemovedEndsTheSweepWithItsName) {
  write_text(app_.data_dir() / "projects.json", registry_with_slugs(app_, {}));
  write_text(projects() / "stuck" / "locked.txt", "x");
  testing::ImmutableFile lock(projects() / "stuck" / "locked.txt");
  if (!lock.ok()) GTEST_SKIP() << "the immutable attribute is not available on this file system";
  auto client = app_.connect();
  EXPECT_EQ(client->call_error("cleanup_orphan_projects"),
            (Json{{"type", "IoError"},
                  {"message", "Failed to remove orphan directory 'stuck': cannot remove " +
                                  (projects() / "stuck" / "locked.txt").string() +
                                  ": Operation not permitted (os error 1)"}}));
}

}  // namespace
}  // namespace talven
