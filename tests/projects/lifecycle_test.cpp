// create_project, delete_project and export_project over the IPC server, with real files, real git and
// Debian's Go standing in for the private toolchain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "immutable_file.hpp"
#include "project_helpers.hpp"
#include "support/log_capture.hpp"
#include "support/serve_process.hpp"
#include "utils/platform/process.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr const char* kTarget = "talven_lib::commands::projects";

// Module look-ups must never reach the network from a test.
[[maybe_unused]] const bool kGoOffline = (::setenv("GOPROXY", "off", 1), true);

Json args(const std::string& name, const std::string& agent = "claude") {
  return Json{{"name", name}, {"template", agent}};
}

std::string git(const fs::path& dir, const std::vector<std::string>& a) {
  std::vector<std::string> argv{"/usr/bin/git", "-C", dir.string()};
  argv.insert(argv.end(), a.begin(), a.end());
  auto r = testing::run_program(argv);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return r.output;
}

class ProjectLifecycleTest : public ::testing::Test {
 protected:
  // Subclasses change the template before the app starts.
  virtual void adjust_template(const fs::path& dir) { testing::write_text(dir / "notes.db3", "kept"); }

  void SetUp() override {
    resources_ = testing::make_template(tmp_, [this](const fs::path& d) { adjust_template(d); });
    app_ = testing::make_projects_app(resources_);
    client_ = app_->connect();
  }

  fs::path data() const { return app_->data_dir(); }
  fs::path project_dir(const std::string& slug) const { return data() / "projects" / slug; }

  TempDir tmp_;
  fs::path resources_;
  std::unique_ptr<testing::TestApp> app_;
  std::unique_ptr<testing::IpcClient> client_;
};

TEST_F(ProjectLifecycleTest, CreatesARepositoryFromTheTemplateWithTheNextPort) {
  testing::LogCapture logs;
  Json shop = client_->call_ok("create_project", args("  Shop  "));
  const fs::path dir = project_dir("shop");
  EXPECT_EQ(shop["name"], "Shop");
  EXPECT_EQ(shop["slug"], "shop");
  EXPECT_EQ(shop["path"], dir.string());
  EXPECT_EQ(shop["port"], 3100);
  EXPECT_EQ(shop["template"], "claude");
  EXPECT_EQ(shop["go_server_pid"], nullptr);
  EXPECT_EQ(shop["template_version"], 3);
  EXPECT_FALSE(shop.contains("deployed_slug"));
  EXPECT_TRUE(std::regex_match(shop["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_TRUE(std::regex_match(shop["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));

  // The template's files, without its local database.
  EXPECT_EQ(read_text(dir / "main.go"), read_text(resources_ / "workspace-go" / "main.go"));
  EXPECT_EQ(read_text(dir / ".talven" / "CLAUDE.md"), read_text(resources_ / "workspace-go" / ".talven" / "CLAUDE.md"));
  EXPECT_EQ(read_text(dir / "notes.db3"), "kept");
  EXPECT_TRUE(fs::exists(resources_ / "workspace-go" / "local.db"));
  EXPECT_FALSE(fs::exists(dir / "local.db"));

  // One commit holding everything, made with the configured identity.
  EXPECT_EQ(git(dir, {"log", "--format=%s|%an|%ae"}), std::string("Initial talven template|Coder|") +
                                                          testing::kTestGitEmail + "\n");
  EXPECT_EQ(git(dir, {"status", "--porcelain"}), "");
  EXPECT_NE(git(dir, {"ls-files"}).find(".talven/AGENTS.md"), std::string::npos);

  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Copying template from: " + (resources_ / "workspace-go").string()));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Initialized git repo for project 'Shop'"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Created project 'Shop' at port 3100"));

  Json blog = client_->call_ok("create_project", args("Blog", "gemini"));
  EXPECT_EQ(blog["port"], 3101);
  EXPECT_EQ(blog["template"], "gemini");
  Json registry = testing::read_registry(data());
  EXPECT_EQ(registry["next_port"], 3102);
  EXPECT_EQ(registry["projects"], (Json{shop, blog}));
  EXPECT_EQ(client_->call_ok("list_projects"), (Json{shop, blog}));
}

TEST_F(ProjectLifecycleTest, NameRules) {
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  std::string emoji20;
  for (int i = 0; i < 20; ++i) emoji20 += "\U0001F600";  // 80 bytes
  const Case cases[] = {
      {"", "Project name cannot be empty"},
      {" \t\u3000 ", "Project name cannot be empty"},
      {std::string(51, 'b'), "Project name too long (max 50 characters)"},
      {emoji20, "Project name must contain at least one alphanumeric character"},
      {"?!? ... ---", "Project name must contain at least one alphanumeric character"},
      {std::string(50, 'a'), ""},
      {"  " + std::string(50, 'c') + "  ", ""},  // surrounding space is not counted
  };
  for (const auto& c : cases) {
    if (c.error.empty()) {
      EXPECT_EQ(client_->call_ok("create_project", args(c.name))["name"].get<std::string>().size(), 50u);
    } else {
      EXPECT_EQ(client_->call_error("create_project", args(c.name)),
                (Json{{"type", "ValidationError"}, {"message", c.error}}))
          << c.name;
    }
  }
  EXPECT_EQ(client_->call_ok("list_projects").size(), 2u);
}

TEST_F(ProjectLifecycleTest, SlugCollisionsAndLeftoverFolders) {
  client_->call_ok("create_project", args("Shop"));
  EXPECT_EQ(client_->call_error("create_project", args("shop!")),
            (Json{{"type", "AlreadyExists"}, {"message", "Project 'shop' already exists"}}));

  // A folder nobody registered blocks its slug until the orphan sweep removes it.
  write_text(project_dir("my-blog") / "leftover.txt", "from a crashed creation");
  EXPECT_EQ(client_->call_error("create_project", args("My Blog")),
            (Json{{"type", "AlreadyExists"}, {"message", "Directory " + project_dir("my-blog").string() + " already exists"}}));
  EXPECT_TRUE(fs::exists(project_dir("my-blog") / "leftover.txt"));  // a refused creation touches nothing
  EXPECT_EQ(client_->call_ok("cleanup_orphan_projects"), Json::array({"my-blog"}));
  Json blog = client_->call_ok("create_project", args("My Blog"));
  EXPECT_EQ(blog["slug"], "my-blog");
  EXPECT_EQ(blog["port"], 3101);  // refused attempts used no port
  EXPECT_FALSE(fs::exists(project_dir("my-blog") / "leftover.txt"));
}

TEST_F(ProjectLifecycleTest, TidiesTheModuleWithTheToolchainGoAndCarriesOnWhenTidyFails) {
  if (!testing::install_system_go(data())) GTEST_SKIP() << "Debian's golang-go is not installed";
  // A template import that no module provides (and, offline, cannot be looked up) makes tidy fail.
  write_text(resources_ / "workspace-go" / "extra.go", "package main\n\nimport _ \"missing.invalid/pkg\"\n");
  testing::LogCapture logs;
  Json shop = client_->call_ok("create_project", args("Shop"));
  EXPECT_EQ(shop["slug"], "shop");
  bool warned = false;
  for (const auto& line : logs.lines()) {
    if (line.find("[WARN] go mod tidy failed: ") != std::string::npos &&
        line.find("missing.invalid/pkg") != std::string::npos) {
      warned = true;
    }
  }
  EXPECT_TRUE(warned);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Initialized git repo for project 'Shop'"));
}

TEST_F(ProjectLifecycleTest, AFailedCopyLeavesNoFolderBehind) {
  fs::create_symlink(tmp_ / "nowhere", resources_ / "workspace-go" / "dangling");
  Json error = client_->call_error("create_project", args("Shop"));
  EXPECT_EQ(error["type"], "IoError");
  EXPECT_TRUE(error["message"].get<std::string>().starts_with("Failed to copy " +
                                                              (resources_ / "workspace-go" / "dangling").string()))
      << error;
  EXPECT_FALSE(fs::exists(project_dir("shop")));
  EXPECT_EQ(client_->call_ok("list_projects"), Json::array());
}

TEST_F(ProjectLifecycleTest, ExportHoldsTheLastCommitOnly) {
  Json shop = client_->call_ok("create_project", args("Shop"));
  const fs::path dir = project_dir("shop");
  const std::string committed = read_text(dir / "main.go");
  write_text(dir / "main.go", "package main // edited, never committed\n");
  write_text(dir / "draft.go", "package main\n");
  const fs::path zip = tmp_ / "out" / "shop.zip";
  fs::create_directories(zip.parent_path());

  testing::LogCapture logs;
  EXPECT_EQ(client_->call_ok("export_project", {{"id", shop["id"]}, {"savePath", zip.string()}}), nullptr);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Exported project 'Shop' to " + zip.string()));
  auto listing = testing::run_program({"/usr/bin/unzip", "-Z1", zip.string()});
  ASSERT_EQ(listing.exit_code, 0) << listing.output;
  EXPECT_NE(listing.output.find("go.mod\n"), std::string::npos);
  EXPECT_NE(listing.output.find(".talven/CODEX.md\n"), std::string::npos);
  EXPECT_EQ(listing.output.find("draft.go"), std::string::npos);
  EXPECT_EQ(testing::run_program({"/usr/bin/unzip", "-p", zip.string(), "main.go"}).output, committed);

  EXPECT_EQ(client_->call_error("export_project", {{"id", "nope"}, {"savePath", zip.string()}}),
            (Json{{"type", "NotFound"}, {"message", "Project nope not found"}}));
  Json bad_path = client_->call_error("export_project", {{"id", shop["id"]}, {"savePath", (tmp_ / "no" / "x.zip").string()}});
  EXPECT_EQ(bad_path["type"], "ProcessError");
  EXPECT_TRUE(bad_path["message"].get<std::string>().starts_with("git archive failed: ")) << bad_path;
  // A relative path would land inside the project folder (where git runs): refused, nothing written.
  for (const std::string relative : {"shop.zip", "out/shop.zip", "-shop.zip"}) {
    EXPECT_EQ(client_->call_error("export_project", {{"id", shop["id"]}, {"savePath", relative}}),
              (Json{{"type", "ValidationError"}, {"message", "Export path must be absolute: " + relative}}));
  }
  EXPECT_FALSE(fs::exists(dir / "shop.zip"));
  EXPECT_FALSE(fs::exists(dir / "-shop.zip"));
  fs::rename(dir, tmp_ / "moved-away");
  EXPECT_EQ(client_->call_error("export_project", {{"id", shop["id"]}, {"savePath", zip.string()}}),
            (Json{{"type", "NotFound"}, {"message", "Project directory not found: " + dir.string()}}));
}

TEST_F(ProjectLifecycleTest, DeleteRemovesFolderAndEntryButNotThePortCounter) {
  const std::uint16_t port = testing::seed_registry_with_free_port(data());
  Json shop = client_->call_ok("create_project", args("Shop"));
  Json blog = client_->call_ok("create_project", args("Blog"));
  ASSERT_EQ(shop["port"], port);
  // Read-only content goes too.
  fs::permissions(project_dir("shop") / "go.mod", fs::perms::owner_read, fs::perm_options::replace);

  testing::LogCapture logs;
  EXPECT_EQ(client_->call_ok("delete_project", {{"id", shop["id"]}}), nullptr);
  EXPECT_FALSE(fs::exists(project_dir("shop")));
  EXPECT_TRUE(fs::exists(project_dir("blog")));
  Json registry = testing::read_registry(data());
  EXPECT_EQ(registry["projects"], Json::array({blog}));
  EXPECT_EQ(registry["next_port"], port + 2);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "delete_project [win]: removed " + project_dir("shop").string() + " (attempt 1)"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Deleted project 'Shop'"));

  EXPECT_EQ(client_->call_error("delete_project", {{"id", shop["id"]}}),
            (Json{{"type", "NotFound"}, {"message", "Project " + shop["id"].get<std::string>() + " not found"}}));

  // An entry whose folder has gone is still deleted.
  fs::rename(project_dir("blog"), tmp_ / "blog-elsewhere");
  EXPECT_EQ(client_->call_ok("delete_project", {{"id", blog["id"]}}), nullptr);
  EXPECT_EQ(client_->call_ok("list_projects"), Json::array());
  EXPECT_EQ(client_->call_ok("create_project", args("Shop"))["port"], port + 2);
}

TEST_F(ProjectLifecycleTest, DeleteGivesUpAfterFiveAttemptsAndKeepsTheProject) {
  testing::seed_registry_with_free_port(data());
  Json shop = client_->call_ok("create_project", args("Shop"));
  const fs::path dir = project_dir("shop");
  const fs::path locked = dir / "web" / "static" / "style.css";
  testing::ImmutableFile lock(locked);
  if (!lock.ok()) GTEST_SKIP() << "the immutable attribute is not available on this file system";

  testing::LogCapture logs;
  const std::string reason = "cannot remove " + locked.string() + ": Operation not permitted (os error 1)";
  EXPECT_EQ(client_->call_error("delete_project", {{"id", shop["id"]}}),
            (Json{{"type", "IoError"}, {"message", "Failed to remove project directory: " + reason}}));
  for (int attempt = 1; attempt <= 5; ++attempt) {
    EXPECT_TRUE(logs.contains(kTarget, "WARN",
                              "delete_project [win]: attempt " + std::to_string(attempt) + "/5 failed for " +
                                  dir.string() + ": " + reason));
  }
  for (int next = 2; next <= 5; ++next) {
    EXPECT_TRUE(logs.contains(kTarget, "INFO", "delete_project [win]: retry " + std::to_string(next) + "/5 after 200ms for 'Shop'"));
  }
  EXPECT_FALSE(logs.contains(kTarget, "INFO", "delete_project [win]: retry 6/5 after 200ms for 'Shop'"));
  EXPECT_TRUE(logs.contains(kTarget, "ERROR", "delete_project [win]: all attempts failed for " + dir.string()));
  EXPECT_EQ(client_->call_ok("list_projects"), Json::array({shop}));
  EXPECT_TRUE(fs::exists(locked));
}

TEST_F(ProjectLifecycleTest, DeleteEndsTheProjectsTerminalsAndProcessesFirst) {
  testing::seed_registry_with_free_port(data());
  Json shop = client_->call_ok("create_project", args("Shop"));
  const std::string id = shop["id"];
  const fs::path dir = project_dir("shop");
  const std::string pty = client_->call_ok("create_pty", {{"projectId", id}, {"projectPath", dir.string()},
                                                          {"rows", 24}, {"cols", 80}});
  // A program started from the project folder, outside any terminal.
  fs::copy_file("/bin/sleep", dir / "sleeper");
  auto sleeper = platform::spawn({.program = dir / "sleeper", .args = {"600"}, .end_with_parent = true});
  ASSERT_TRUE(sleeper.has_value());
  const auto sleeper_pid = static_cast<pid_t>(sleeper->pid());

  testing::LogCapture logs;
  EXPECT_EQ(client_->call_ok("delete_project", {{"id", id}}), nullptr);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Killed PTY session " + pty + " for project delete"));
  EXPECT_EQ(client_->call_error("write_pty", {{"ptyId", pty}, {"data", Json::array({65})}})["type"], "NotFound");
  ASSERT_TRUE(sleeper->wait().has_value());
  EXPECT_FALSE(testing::process_alive(sleeper_pid));
  EXPECT_FALSE(fs::exists(dir));
}

// The real executable with a PATH that has no git on it.
TEST(ProjectCreationWithoutGit, SucceedsWithoutARepository) {
  TempDir tmp;
  const fs::path resources = testing::make_template(tmp);
  const fs::path empty_bin = tmp / "bin";
  fs::create_directories(empty_bin);
  testing::ServeProcess app({.data_dir = tmp / "data",
                             .env = {{"PATH", empty_bin.string()}, {"TALVEN_RESOURCE_DIR", resources.string()}}});
  auto reply = testing::post_command(app.port(), app.token(), "create_project", args("Shop"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json shop = Json::parse(reply.body)["ok"];
  EXPECT_EQ(shop["slug"], "shop");
  EXPECT_TRUE(fs::exists(tmp / "data" / "projects" / "shop" / "main.go"));
  EXPECT_FALSE(fs::exists(tmp / "data" / "projects" / "shop" / ".git"));
  app.signal(SIGTERM);
  ASSERT_EQ(app.wait_exit(std::chrono::seconds(20)), 0);
  const std::string log = read_text(tmp / "data" / "logs" / "talven.log");
  EXPECT_NE(log.find("[talven_lib::commands::projects][WARN] git init failed for project 'Shop'"), std::string::npos) << log;
  EXPECT_NE(log.find("Created project 'Shop' at port 3100"), std::string::npos);
}

}  // namespace
}  // namespace talven
