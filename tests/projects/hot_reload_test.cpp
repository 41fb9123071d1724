// Hot reload of the dev server with the shipped template, .air.toml included, and no module proxy: the
// air tool is not in the module cache, so the built-in watcher runs the project with Debian's Go. Edits
// rebuild and restart it on the same port; a build that fails keeps the last good server. With a
// stand-in air module put into the test's module cache beforehand, air is used instead.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <regex>

#include "commands/app/quit.hpp"
#include "commands/projects/air_config.hpp"
#include "commands/projects/dev_watcher.hpp"
#include "commands/projects/hot_reload.hpp"
#include "project_helpers.hpp"
#include "support/log_capture.hpp"
#include "support/serve_process.hpp"
#include "support/test_archives.hpp"
#include "support/wait.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::id_arg;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr const char* kTarget = "talven_lib::commands::projects";
constexpr auto kDeadline = 60s;  // the first build of a test compiles the template into an empty cache

bool eventually(const std::function<bool()>& condition) { return testing::eventually(condition, kDeadline); }

// Every process working in `dir` or running a program from inside it (a server, a build, a watcher's
// child).
std::vector<pid_t> processes_in(const fs::path& dir) {
  std::vector<pid_t> found;
  std::error_code ec;
  const std::string prefix = fs::canonical(dir, ec).string();
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    const std::string cwd = fs::read_symlink(entry.path() / "cwd", link_ec).string();
    const std::string exe = fs::read_symlink(entry.path() / "exe", link_ec).string();
    if (cwd == prefix || exe.starts_with(prefix + "/")) found.push_back(std::stoi(name));
  }
  return found;
}

std::string page_title(std::uint16_t port) {
  auto page = testing::http_get(port, "/");
  if (!page || page->status != 200) return {};
  std::smatch m;
  return std::regex_search(page->body, m, std::regex("<title>([^<]*)</title>")) ? m[1].str() : std::string();
}

void replace_in_file(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = read_text(file);
  const auto pos = text.find(from);
  ASSERT_NE(pos, std::string::npos) << from;
  text.replace(pos, from.size(), to);
  write_text(file, text);
}

class HotReloadWithoutProxy : public testing::ProjectServerTest {
 protected:
  void SetUp() override {
    // The Go command's state stays in this test's folder, and no module proxy is reachable.
    const fs::path go_home = tmp_ / "go-home";
    ::setenv("GOCACHE", (go_home / "cache").c_str(), 1);
    ::setenv("GOENV", "off", 1);
    ::setenv("GOFLAGS", "", 1);
    ::setenv("GOPROXY", "off", 1);
    ::setenv("GOTOOLCHAIN", "local", 1);
    ::unsetenv("GOMODCACHE");  // GOPATH/pkg/mod, inside the test's AppDataDir
    ProjectServerTest::SetUp();  // the shipped template, .air.toml kept
  }
};

TEST_F(HotReloadWithoutProxy, EditsRebuildTheServerAndAFailedBuildKeepsTheLastGoodOne) {
  if (!testing::install_system_go(app_->data_dir())) GTEST_SKIP() << "Debian's golang-go is not installed";
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  const fs::path dir = project_dir("shop");
  ASSERT_TRUE(fs::exists(dir / ".air.toml"));
  const fs::path log = dir / "server.log";

  testing::LogCapture logs;
  Json started = client_->call_ok("start_go_server", id_arg(shop));
  EXPECT_EQ(started["hot_reload"], "watcher");
  EXPECT_EQ(started["hot_reload_notice"], true);
  EXPECT_TRUE(logs.contains(kTarget, "WARN", "Hot reload: built-in watcher (the air tool could not be fetched)"));
  ASSERT_TRUE(eventually([&] { return page_title(port_) == "My App"; })) << read_text(log);
  EXPECT_NE(read_text(log).find("listening on"), std::string::npos) << read_text(log);

  // An edit: the reload stream of the old server drops, and the new server serves the change.
  {
    testing::EventStream stream(port_, "/_reload", "http://127.0.0.1:1420");
    ASSERT_TRUE(stream.head().starts_with("HTTP/1.1 200")) << stream.head();
    replace_in_file(dir / "routes.go", "Title: \"My App\"", "Title: \"Edited Shop\"");
    EXPECT_TRUE(stream.closed_within(kDeadline));
  }
  ASSERT_TRUE(eventually([&] { return page_title(port_) == "Edited Shop"; })) << read_text(log);

  // A syntax error: the build fails, its errors are in the log, the last good server keeps answering.
  write_text(dir / "routes.go", read_text(dir / "routes.go") + "\nfunc broken( {\n");
  ASSERT_TRUE(eventually([&] { return read_text(log).find("build failed") != std::string::npos; })) << read_text(log);
  EXPECT_NE(read_text(log).find("routes.go:"), std::string::npos) << read_text(log);
  EXPECT_NE(read_text(log).find("syntax error"), std::string::npos) << read_text(log);
  EXPECT_EQ(page_title(port_), "Edited Shop");

  // Fixed: the new page.
  std::string fixed = read_text(dir / "routes.go");
  fixed.erase(fixed.find("\nfunc broken( {\n"));
  write_text(dir / "routes.go", fixed + "\n");
  replace_in_file(dir / "routes.go", "Title: \"Edited Shop\"", "Title: \"Fixed Shop\"");
  ASSERT_TRUE(eventually([&] { return page_title(port_) == "Fixed Shop"; })) << read_text(log);

  // A second start: no second notice; the old watcher's processes are gone, the new one serves.
  Json again = client_->call_ok("start_go_server", id_arg(shop));
  EXPECT_EQ(again["hot_reload"], "watcher");
  EXPECT_EQ(again["hot_reload_notice"], false);
  ASSERT_TRUE(eventually([&] { return page_title(port_) == "Fixed Shop"; })) << read_text(log);

  // Stop leaves no watcher, build or server, and the configured clean-up empties tmp/.
  EXPECT_EQ(client_->call_ok("stop_go_server", id_arg(shop)), nullptr);
  EXPECT_TRUE(processes_in(dir).empty());
  EXPECT_TRUE(testing::wait_until_port_free(port_, 10s));
  EXPECT_FALSE(fs::exists(dir / "tmp"));
}

TEST_F(HotReloadWithoutProxy, QuitAndDeleteEndTheWatcherInTheMiddleOfABuild) {
  if (!testing::install_system_go(app_->data_dir())) GTEST_SKIP() << "Debian's golang-go is not installed";
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  const fs::path dir = project_dir("shop");
  (void)client_->call_ok("start_go_server", id_arg(shop));
  ASSERT_TRUE(eventually([&] { return page_title(port_) == "My App"; })) << read_text(dir / "server.log");

  // Quit right after an edit: whatever runs then (the build, or the restarted server) ends.
  replace_in_file(dir / "routes.go", "Title: \"My App\"", "Title: \"Quit Shop\"");
  ASSERT_TRUE(eventually([&] {  // the second build has begun
    const std::string log = read_text(dir / "server.log");
    const auto first = log.find("building...");
    return first != std::string::npos && log.find("building...", first + 1) != std::string::npos;
  }));
  app::shutdown_children(app_->ctx());
  EXPECT_TRUE(processes_in(dir).empty());
  EXPECT_TRUE(testing::wait_until_port_free(port_, 10s));
  EXPECT_EQ(testing::read_registry(app_->data_dir())["projects"][0]["go_server_pid"], nullptr);

  // Delete of a running project.
  (void)client_->call_ok("start_go_server", id_arg(shop));
  ASSERT_TRUE(eventually([&] { return page_title(port_) == "Quit Shop"; })) << read_text(dir / "server.log");
  EXPECT_EQ(client_->call_ok("delete_project", id_arg(shop)), nullptr);
  EXPECT_TRUE(testing::wait_until_port_free(port_, 10s));
  EXPECT_FALSE(fs::exists(dir));
}

// A stand-in for the air tool as a Go module: builds the project once and runs it, saying who it is.
void publish_fake_air(const fs::path& proxy) {
  const std::string version(projects::kAirVersion);
  const fs::path at = proxy / "github.com" / "air-verse" / "air" / "@v";
  const std::string go_mod = "module github.com/air-verse/air\n\ngo 1.19\n";
  write_text(at / "list", version + "\n");
  write_text(at / (version + ".info"), "{\"Version\":\"" + version + "\",\"Time\":\"2025-01-01T00:00:00Z\"}\n");
  write_text(at / (version + ".mod"), go_mod);
  const std::string root = "github.com/air-verse/air@" + version + "/";
  testing::ZipWriter zip(at / (version + ".zip"), testing::ZipMethod::Deflate);
  zip.add(testing::ArchiveEntry::file(root + "go.mod", go_mod));
  zip.add(testing::ArchiveEntry::file(root + "main.go", R"(package main

import (
	"fmt"
	"os"
	"os/exec"
)

func main() {
	fmt.Println("stand-in air")
	build := exec.Command("go", "build", "-o", "./tmp/main", ".")
	build.Stdout, build.Stderr = os.Stdout, os.Stderr
	if err := build.Run(); err != nil {
		os.Exit(1)
	}
	server := exec.Command("./tmp/main")
	server.Stdout, server.Stderr = os.Stdout, os.Stderr
	_ = server.Run()
}
)"));
  zip.finish();
}

TEST_F(HotReloadWithoutProxy, AirInTheModuleCacheIsUsedOfflineAtItsPinnedVersion) {
  if (!testing::install_system_go(app_->data_dir())) GTEST_SKIP() << "Debian's golang-go is not installed";
  // Fetched once (here from a folder standing in for the module proxy), then the proxy is gone again.
  const fs::path proxy = tmp_ / "proxy";
  publish_fake_air(proxy);
  auto fetched = platform::run_captured(
      {.program = app_->data_dir() / "tools" / "go" / "bin" / "go",
       .args = {"mod", "download", "-x", std::string(projects::kAirModule)},
       .env = {{"GOPROXY", "file://" + proxy.string()},
               {"GOSUMDB", "off"},
               {"GOPATH", (app_->data_dir() / "tools" / "gopath").string()}},
       .cwd = tmp_.path()});
  ASSERT_TRUE(fetched && fetched->status.success()) << (fetched ? fetched->stderr_text : fetched.error().reason);
  ::setenv("GOSUMDB", "off", 1);  // the stand-in is in no checksum database

  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  const fs::path dir = project_dir("shop");
  testing::LogCapture logs;
  Json started = client_->call_ok("start_go_server", id_arg(shop));
  EXPECT_EQ(started["hot_reload"], "air");
  EXPECT_EQ(started["hot_reload_notice"], false);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Hot reload: air " + std::string(projects::kAirVersion) + " from the module cache"));
  ASSERT_TRUE(eventually([&] { return page_title(port_) == "My App"; })) << read_text(dir / "server.log");
  EXPECT_NE(read_text(dir / "server.log").find("stand-in air"), std::string::npos);
  EXPECT_EQ(client_->call_ok("stop_go_server", id_arg(shop)), nullptr);
  EXPECT_TRUE(processes_in(dir).empty());
}

TEST(AirConfig, TheShippedFileIsReadAsAirReadsIt) {
  const auto config = projects::parse_air_config(read_text(fs::path(TALVEN_SOURCE_DIR) / "workspace-go" / ".air.toml"));
  EXPECT_EQ(config.cmd, "go build -o ./tmp/main .");
  EXPECT_EQ(config.bin, "./tmp/main");
  EXPECT_EQ(config.include_ext, (std::vector<std::string>{"go", "html", "css", "js", "json", "svg"}));
  EXPECT_EQ(config.exclude_dir, (std::vector<std::string>{"tmp", ".git", ".talven", "node_modules"}));
  EXPECT_EQ(config.exclude_regex, (std::vector<std::string>{"_test\\.go$"}));
  EXPECT_EQ(config.delay, 300ms);
  EXPECT_EQ(config.kill_delay, 1s);
  EXPECT_TRUE(config.send_interrupt);
  EXPECT_TRUE(config.clean_on_exit);
  EXPECT_EQ(config.tmp_dir, "tmp");
}

TEST(AirConfig, MissingOrUnreadableValuesKeepAirsDefaults) {
  const auto config = projects::parse_air_config(
      "# comment\n"
      "[build]\n"
      "  include_ext = [\n    'go', # Go sources\n    \"tpl\",\n  ]\n"
      "  delay = \"soon\"\n"
      "  kill_delay = 500000000 # nanoseconds\n"
      "  cmd = \"unterminated\n"
      "  bin = 'tmp\\app'\n"
      "[misc]\n"
      "  clean_on_exit = yes\n");
  EXPECT_EQ(config.include_ext, (std::vector<std::string>{"go", "tpl"}));
  EXPECT_EQ(config.delay, 1000ms);
  EXPECT_EQ(config.kill_delay, 500ms);
  EXPECT_EQ(config.cmd, "go build -o ./tmp/main .");
  EXPECT_EQ(config.bin, "tmp\\app");  // a literal string keeps its backslash
  EXPECT_FALSE(config.clean_on_exit);
  EXPECT_EQ(config.exclude_dir, (std::vector<std::string>{"assets", "tmp", "vendor", "testdata"}));
}

TEST(AirConfig, GoDurations) {
  const std::vector<std::pair<std::string, std::optional<std::chrono::milliseconds>>> cases = {
      {"1s", 1s}, {"500ms", 500ms}, {"1m30s", 90s}, {"1.5s", 1500ms}, {"250000000", 250ms},
      {"", std::nullopt}, {"s", std::nullopt}, {"3 s", std::nullopt}, {"2d", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(projects::parse_go_duration(text), expected) << text;
}

TEST(DevWatcherFilter, WhatStartsARebuild) {
  const auto config = projects::parse_air_config(read_text(fs::path(TALVEN_SOURCE_DIR) / "workspace-go" / ".air.toml"));
  const std::vector<std::pair<std::string, bool>> cases = {
      {"routes.go", true},           {"web/templates/index.html", true}, {"web/static/app.js", true},
      {"routes_test.go", false},     {"tmp/main.go", false},             {".git/HEAD", false},
      {".talven/CLAUDE.md", false},  {"node_modules/x/index.js", false}, {"server.log", false},
      {"README.md", false},          {"go.sum", false},                  {"", true},
  };
  for (const auto& [path, relevant] : cases) EXPECT_EQ(projects::DevWatcher::is_relevant(config, path), relevant) << path;
  EXPECT_TRUE(projects::DevWatcher::skips_dir(config, "tmp"));
  EXPECT_FALSE(projects::DevWatcher::skips_dir(config, "web"));
}

}  // namespace
}  // namespace talven
