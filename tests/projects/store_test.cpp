#include <gtest/gtest.h>

#include <thread>

#include "commands/projects/store.hpp"
#include "support/test_app.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

constexpr const char* kProjectJson =
    R"({"id":"11111111-2222-4333-8444-555555555555","name":"A","slug":"a","path":"/p/a","port":3105,)"
    R"("template":"gemini","created_at":"2026-01-31T14:05:09+00:00")";

class ProjectStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return app_.data_dir() / "projects.json"; }
  TestApp app_;
};

TEST_F(ProjectStoreTest, MissingFileListsNothingOverBothRoutesAndCreatesNoFile) {
  auto client = app_.connect();
  EXPECT_EQ(client->call_ok("list_projects"), Json::array());
  auto http = testing::post_command(app_.port(), app_.token(), "list_projects", Json::object());
  EXPECT_EQ(http.status, 200);
  EXPECT_EQ(http.body, R"({"ok":[]})");
  EXPECT_FALSE(fs::exists(file()));
  auto loaded = projects::load_projects_file(app_.ctx());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->next_port, 3100);
}

TEST_F(ProjectStoreTest, BrokenFilesGiveTypedParseErrorsAndAreNeverRewritten) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"projects":[]})", "Failed to parse projects file: missing field `next_port`"},
      {std::string(R"({"projects":[)") + R"({"id":"x","name":"A","slug":"a","path":"/p","port":1,"template":"claude"}],"next_port":3101})",
       "Failed to parse projects file: missing field `created_at`"},
      {R"({"projects":[],"next_port":3100,"next_port":3101})", "Failed to parse projects file: duplicate field `next_port`"},
  };
  auto client = app_.connect();
  for (const auto& c : cases) {
    testing::write_text(file(), c.text);
    Json error = client->call_error("list_projects");
    EXPECT_EQ(error, (Json{{"type", "IoError"}, {"message", c.message}}));
    auto http = testing::post_command(app_.port(), app_.token(), "list_projects", Json::object());
    EXPECT_EQ(http.status, 400);
    EXPECT_EQ(Json::parse(http.body)["error"], error);
    EXPECT_EQ(testing::read_text(file()), c.text);
  }
  testing::write_text(file(), "{not json");
  std::string message = client->call_error("list_projects")["message"];
  EXPECT_TRUE(message.starts_with("Failed to parse projects file: ")) << message;
}

TEST_F(ProjectStoreTest, SaveWritesTheExactFormatAndDropsUnknownKeys) {
  testing::write_text(file(), std::string(R"({"projects":[)") + kProjectJson +
                                  R"(,"deployed_slug":null,"colour":"red"}],"next_port":3106,"extra":1})");
  auto loaded = projects::load_projects_file(app_.ctx());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  ASSERT_TRUE(projects::save_projects_file(app_.ctx(), *loaded).has_value());
  EXPECT_EQ(testing::read_text(file()),
            "{\n"
            "  \"projects\": [\n"
            "    {\n"
            "      \"id\": \"11111111-2222-4333-8444-555555555555\",\n"
            "      \"name\": \"A\",\n"
            "      \"slug\": \"a\",\n"
            "      \"path\": \"/p/a\",\n"
            "      \"port\": 3105,\n"
            "      \"template\": \"gemini\",\n"
            "      \"go_server_pid\": null,\n"
            "      \"created_at\": \"2026-01-31T14:05:09+00:00\"\n"
            "    }\n"
            "  ],\n"
            "  \"next_port\": 3106\n"
            "}");
  EXPECT_FALSE(fs::exists(app_.data_dir() / "projects.json.tmp"));
}

TEST_F(ProjectStoreTest, ListReturnsStoredPidsUnchanged) {
  testing::write_text(file(), std::string(R"({"projects":[)") + kProjectJson +
                                  R"(,"go_server_pid":999999}],"next_port":3106})");
  Json list = app_.connect()->call_ok("list_projects");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["go_server_pid"], 999999);
  EXPECT_FALSE(list[0].contains("deployed_slug"));
}

TEST_F(ProjectStoreTest, ConcurrentChangesAllSurvive) {
  constexpr int kWriters = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        auto r = projects::update_projects_file(app_.ctx(), [&](ProjectsFile& f) -> std::expected<int, ProjectError> {
          auto port = projects::take_next_port(f);
          if (!port) return std::unexpected(port.error());
          Project p;
          p.id = std::to_string(w) + "-" + std::to_string(i);
          p.name = p.slug = p.id;
          p.path = "/p";
          p.port = *port;
          p.created_at = "2026-01-31T14:05:09+00:00";
          f.projects.push_back(p);
          return 0;
        });
        ASSERT_TRUE(r.has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  auto f = projects::load_projects_file(app_.ctx());
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->projects.size(), static_cast<std::size_t>(kWriters * kEach));
  EXPECT_EQ(f->next_port, 3100 + kWriters * kEach);
  std::set<int> ports;
  for (const auto& p : f->projects) ports.insert(p.port);
  EXPECT_EQ(ports.size(), f->projects.size());
}

TEST_F(ProjectStoreTest, FailedChangeSavesNothing) {
  auto r = projects::update_projects_file(app_.ctx(), [](ProjectsFile& f) -> std::expected<void, ProjectError> {
    f.next_port = 4000;
    return std::unexpected(ProjectError::ValidationError("no"));
  });
  EXPECT_FALSE(r.has_value());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ProjectStoreTest, PortCounterNeverHandsOutZero) {
  ProjectsFile f;
  f.next_port = 65534;
  EXPECT_EQ(*projects::take_next_port(f), 65534);
  EXPECT_EQ(*projects::take_next_port(f), 65535);
  auto exhausted = projects::take_next_port(f);
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(exhausted.error().kind, ProjectError::Kind::ValidationError);
  EXPECT_FALSE(projects::take_next_port(f).has_value());
}

TEST(ProjectStoreErrors, UnresolvableAppDataDir) {
  EventHub hub;
  Settings s = Settings::for_data_dir("/unused");
  s.app_data_dir = std::unexpected(std::string("could not determine the home directory"));
  AppContext ctx(std::move(s), hub);
  auto r = projects::list_projects(ctx);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ProjectError::IoError("Failed to get app data dir: could not determine the home directory"));
}

TEST(ProjectStoreErrors, FolderThatCannotBeCreatedReportsTheStep) {
  testing::TempDir dir;
  testing::write_text(dir / "blocker", "a file where a folder should be");
  EventHub hub;
  AppContext ctx(Settings::for_data_dir(dir / "blocker" / "data"), hub);
  auto r = projects::save_projects_file(ctx, ProjectsFile{});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("Failed to create directory: ")) << r.error().message;
}

}  // namespace
}  // namespace talven
