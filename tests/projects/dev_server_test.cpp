// start_go_server and stop_go_server with a real Go server built from the template by Debian's Go. The
// template here has no .air.toml, so the server runs with `go run .` (hot reload: hot_reload_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "commands/app/quit.hpp"
#include "project_helpers.hpp"
#include "support/log_capture.hpp"
#include "support/serve_process.hpp"
#include "utils/platform/process.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::id_arg;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr const char* kTarget = "talven_lib::commands::projects";
// The first `go run` of a test compiles the standard library parts the template uses.
constexpr auto kStartDeadline = 120s;

[[maybe_unused]] const bool kGoOffline = (::setenv("GOPROXY", "off", 1), true);

void install_fake_go(const fs::path& data_dir);

// Makes the registry entry look like one written before template versions existed.
void forget_template_version(const fs::path& data_dir) {
  Json registry = testing::read_registry(data_dir);
  for (auto& p : registry["projects"]) p.erase("template_version");
  write_text(data_dir / "projects.json", dump_pretty(registry));
}

class DevServerTest : public testing::ProjectServerTest {
 protected:
  void adjust_template(const fs::path& d) override { fs::remove(d / ".air.toml"); }
};

TEST_F(DevServerTest, RunsTheProjectOnItsPortSyncsOldProjectsAndStops) {
  if (!testing::install_system_go(app_->data_dir())) GTEST_SKIP() << "Debian's golang-go is not installed";
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  ASSERT_EQ(shop["port"], port_);
  const fs::path dir = project_dir("shop");

  // An old project: its instruction files are replaced by the template's, and it is recorded as current.
  forget_template_version(app_->data_dir());
  write_text(dir / ".talven" / "CLAUDE.md", "old instructions");
  fs::remove(dir / ".talven" / "GEMINI.md");
  testing::LogCapture logs;
  Json first = client_->call_ok("start_go_server", id_arg(shop));
  ASSERT_TRUE(first["pid"].is_number_unsigned()) << first;
  EXPECT_EQ(first["template_updated_to"], 3);
  for (const char* f : {"CLAUDE.md", "GEMINI.md", "AGENTS.md", "CODEX.md"}) {
    EXPECT_EQ(read_text(dir / ".talven" / f), read_text(resources_ / "workspace-go" / ".talven" / f)) << f;
  }
  EXPECT_TRUE(logs.contains(kTarget, "INFO",
                            "Template sync v0 -> v3 for 'Shop': synced .talven/CLAUDE.md, .talven/GEMINI.md, "
                            ".talven/AGENTS.md, .talven/CODEX.md"));
  Json stored = testing::read_registry(app_->data_dir())["projects"][0];
  EXPECT_EQ(stored["template_version"], 3);
  EXPECT_EQ(stored["go_server_pid"], first["pid"]);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Server logs at " + (dir / "server.log").string()));
  EXPECT_TRUE(logs.contains(kTarget, "INFO",
                            "Started Go server for 'Shop' on port " + std::to_string(port_) + " (pid " +
                                std::to_string(first["pid"].get<std::uint32_t>()) + ")"));

  // It answers on the project's port, and the reload stream stays open.
  ASSERT_TRUE(testing::wait_until_serving(port_, kStartDeadline)) << read_text(dir / "server.log");
  auto page = testing::http_get(port_, "/");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->body.find("<title>"), std::string::npos);
  {
    testing::EventStream stream(port_, "/_reload", "http://127.0.0.1:1420");
    EXPECT_TRUE(stream.head().starts_with("HTTP/1.1 200")) << stream.head();
    EXPECT_NE(stream.head().find("Content-Type: text/event-stream"), std::string::npos) << stream.head();
    EXPECT_NE(stream.head().find("Access-Control-Allow-Origin: *"), std::string::npos) << stream.head();
    EXPECT_FALSE(stream.closed_within(1500ms));
  }
  EXPECT_NE(read_text(dir / "server.log").find("listening on"), std::string::npos);

  // A second start restarts: the old server goes, nothing is synced, the log starts afresh.
  write_text(dir / "server.log", "output of an earlier start\n");
  Json second = client_->call_ok("start_go_server", id_arg(shop));
  EXPECT_EQ(second["template_updated_to"], nullptr);
  EXPECT_NE(second["pid"], first["pid"]);
  EXPECT_FALSE(testing::process_alive(first["pid"].get<pid_t>()));
  ASSERT_TRUE(testing::wait_until_serving(port_, kStartDeadline)) << read_text(dir / "server.log");
  EXPECT_EQ(read_text(dir / "server.log").find("output of an earlier start"), std::string::npos);
  EXPECT_EQ(testing::read_registry(app_->data_dir())["projects"][0]["go_server_pid"], second["pid"]);

  // Stop ends it and frees the port; a second stop has nothing to do and writes nothing.
  EXPECT_EQ(client_->call_ok("stop_go_server", id_arg(shop)), nullptr);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Stopped Go server (pid " + std::to_string(second["pid"].get<std::uint32_t>()) + ")"));
  EXPECT_TRUE(testing::wait_until_port_free(port_, 10s));
  EXPECT_FALSE(testing::process_alive(second["pid"].get<pid_t>()));
  const std::string after_stop = read_text(app_->data_dir() / "projects.json");
  EXPECT_EQ(testing::read_registry(app_->data_dir())["projects"][0]["go_server_pid"], nullptr);
  fs::last_write_time(app_->data_dir() / "projects.json", fs::file_time_type::clock::now() - 1h);
  const auto stamp = fs::last_write_time(app_->data_dir() / "projects.json");
  EXPECT_EQ(client_->call_ok("stop_go_server", id_arg(shop)), nullptr);
  EXPECT_EQ(fs::last_write_time(app_->data_dir() / "projects.json"), stamp);
  EXPECT_EQ(read_text(app_->data_dir() / "projects.json"), after_stop);
}

TEST_F(DevServerTest, DeletingARunningProjectEndsItsServer) {
  if (!testing::install_system_go(app_->data_dir())) GTEST_SKIP() << "Debian's golang-go is not installed";
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "codex"}});
  Json started = client_->call_ok("start_go_server", id_arg(shop));
  ASSERT_TRUE(testing::wait_until_serving(port_, kStartDeadline)) << read_text(project_dir("shop") / "server.log");
  EXPECT_EQ(client_->call_ok("delete_project", id_arg(shop)), nullptr);
  EXPECT_FALSE(testing::process_alive(started["pid"].get<pid_t>()));
  EXPECT_TRUE(testing::wait_until_port_free(port_, 10s));
  EXPECT_FALSE(fs::exists(project_dir("shop")));
}

TEST_F(DevServerTest, AnotherProgramOnThePortSurvivesAndIsNamedThenWithoutGoTheStartFails) {
  // No instruction files in the template: an old project is still brought to version 3 (saved once a
  // server runs), with a warning.
  fs::remove_all(resources_ / "workspace-go" / ".talven");
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  forget_template_version(app_->data_dir());
  // Another program, working elsewhere, holds the project's port: it is not the project's to kill, and
  // no second server is started beside it.
  TempDir squatter_data;
  testing::ServeProcess squatter({.data_dir = squatter_data.path(), .extra_args = {"--port", std::to_string(port_)}});
  ASSERT_EQ(squatter.port(), port_);

  testing::LogCapture logs;
  const std::string held = "Port " + std::to_string(port_) + " is in use by talven (pid " + std::to_string(squatter.pid()) + ")";
  EXPECT_EQ(client_->call_error("start_go_server", id_arg(shop)), (Json{{"type", "ProcessError"}, {"message", held}}));
  EXPECT_TRUE(testing::process_alive(squatter.pid()));
  EXPECT_TRUE(logs.contains("talven_lib::utils::platform", "WARN",
                            "kill_process_on_port: port " + std::to_string(port_) + " is held by talven (pid " +
                                std::to_string(squatter.pid()) + "), which is not the project's; not killed"));
  EXPECT_EQ(testing::read_registry(app_->data_dir())["projects"][0]["go_server_pid"], nullptr);
  // Deleting another project or quitting leaves it alone as well.
  app::shutdown_children(app_->ctx());
  EXPECT_TRUE(testing::process_alive(squatter.pid()));

  // Once the user has closed it, the start gets as far as the missing Go command.
  squatter.signal(SIGTERM);
  EXPECT_TRUE(squatter.wait_exit(10s).has_value());
  EXPECT_TRUE(testing::wait_until_port_free(port_, 10s));
  const fs::path go = app_->data_dir() / "tools" / "go" / "bin" / "go";
  EXPECT_EQ(client_->call_error("start_go_server", id_arg(shop)),
            (Json{{"type", "ProcessError"},
                  {"message", "Go binary not found at " + go.string() +
                                  ". Please wait for setup to complete before starting a project."}}));
  EXPECT_TRUE(logs.contains(kTarget, "WARN", "Template sync v0 -> v3: no files found to sync"));
  EXPECT_FALSE(testing::read_registry(app_->data_dir())["projects"][0].contains("template_version"));

  EXPECT_EQ(client_->call_error("start_go_server", {{"id", "missing"}}),
            (Json{{"type", "NotFound"}, {"message", "Project missing not found"}}));
  EXPECT_EQ(client_->call_error("stop_go_server", {{"id", "missing"}}),
            (Json{{"type", "NotFound"}, {"message", "Project missing not found"}}));
}

// A server of an earlier run still listening on the port works in the project folder: it is the
// project's own, and a start replaces it.
TEST_F(DevServerTest, AStaleListenerFromTheProjectFolderIsReplaced) {
  install_fake_go(app_->data_dir());
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  auto stale = platform::spawn({.program = TALVEN_FAKE_TCP_LISTENER,
                                .args = {std::to_string(port_), "v4"},
                                .cwd = project_dir("shop"),
                                .out = platform::Stdio::pipe(),
                                .end_with_parent = true});
  ASSERT_TRUE(stale.has_value()) << stale.error().reason;
  auto out = stale->take_stdout();
  char ready[6] = {};
  ASSERT_TRUE(out->read(std::span<char>(ready, 6)).has_value());  // "ready\n" once it listens
  Json started = client_->call_ok("start_go_server", id_arg(shop));
  EXPECT_TRUE(started["pid"].is_number_unsigned()) << started;
  auto ended = stale->wait();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->signal, SIGKILL);
}

TEST_F(DevServerTest, AGoCommandThatCannotStartOrALogThatCannotBeWrittenIsReportedAndNothingIsRecorded) {
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  const fs::path dir = project_dir("shop");
  const fs::path go = app_->data_dir() / "tools" / "go" / "bin" / "go";
  write_text(go, "not a program");
  fs::permissions(go, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

  testing::LogCapture logs;
  const std::string denied = "Permission denied (os error 13)";
  EXPECT_EQ(client_->call_error("start_go_server", id_arg(shop)),
            (Json{{"type", "ProcessError"}, {"message", "Failed to start Go server: " + denied}}));
  EXPECT_TRUE(logs.contains(kTarget, "ERROR",
                            "start_go_server: spawn failed: " + denied + " (cmd=" + go.string() + ", cwd=" + dir.string() + ")"));

  fs::permissions(go, fs::perms::owner_all, fs::perm_options::replace);
  fs::remove(dir / "server.log");  // left by the failed start above
  fs::create_directories(dir / "server.log" / "in-the-way");
  Json no_log = client_->call_error("start_go_server", id_arg(shop));
  EXPECT_EQ(no_log["type"], "IoError");
  EXPECT_TRUE(no_log["message"].get<std::string>().starts_with("Failed to create server log: ")) << no_log;

  EXPECT_EQ(testing::read_registry(app_->data_dir())["projects"][0]["go_server_pid"], nullptr);
  EXPECT_FALSE(logs.contains_text("Started Go server for 'Shop'"));
}

TEST_F(DevServerTest, ARecordedPidNowUsedByAnotherProgramIsNotKilled) {
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  // An unrelated process that happens to carry the recorded id (as after a crash and a restart).
  TempDir other_data;
  testing::ServeProcess other({.data_dir = other_data.path()});
  Json registry = testing::read_registry(app_->data_dir());
  registry["projects"][0]["go_server_pid"] = other.pid();
  write_text(app_->data_dir() / "projects.json", dump_pretty(registry));

  testing::LogCapture logs;
  EXPECT_EQ(client_->call_ok("stop_go_server", id_arg(shop)), nullptr);
  EXPECT_TRUE(testing::process_alive(other.pid()));
  EXPECT_TRUE(logs.contains(kTarget, "WARN",
                            "Recorded Go server pid " + std::to_string(other.pid()) +
                                " of 'Shop' now belongs to another program; not killed"));
  EXPECT_EQ(testing::read_registry(app_->data_dir())["projects"][0]["go_server_pid"], nullptr);
}

// A stand-in Go command: `mod tidy` succeeds, `run -n` (the check that air is in the module cache) finds
// it there, anything else records how it was started, writes to both
// output streams and keeps running like a server.
void install_fake_go(const fs::path& data_dir) {
  const fs::path go = data_dir / "tools" / "go" / "bin" / "go";
  write_text(go,
             "#!/bin/sh\n"
             "[ \"$1\" = mod ] && exit 0\n"
             "[ \"$1 $2\" = \"run -n\" ] && exit 0\n"
             "{ echo \"args=$*\"; echo \"PORT=$PORT\"; echo \"GOROOT=$GOROOT\"; echo \"GOPATH=$GOPATH\";\n"
             "  echo \"PATH=$PATH\"; echo \"cwd=$(pwd)\"; } > \"$(dirname \"$0\")/started.txt\"\n"
             "echo to-stdout\n"
             "echo to-stderr >&2\n"
             "exec sleep 600\n");
  fs::permissions(go, fs::perms::owner_all);
}

class HotReloadTest : public DevServerTest {
 protected:
  void SetUp() override {
    DevServerTest::SetUp();
    // The shipped template, .air.toml included.
    fs::copy_file(fs::path(TALVEN_SOURCE_DIR) / "workspace-go" / ".air.toml", resources_ / "workspace-go" / ".air.toml");
  }
};

TEST_F(HotReloadTest, WithAnAirConfigTheGoCommandRunsTheHotReloadToolInTheDevServerEnvironment) {
  install_fake_go(app_->data_dir());
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  const fs::path dir = project_dir("shop");
  const fs::path tools = app_->data_dir() / "tools";
  Json started = client_->call_ok("start_go_server", id_arg(shop));
  const auto pid = started["pid"].get<pid_t>();
  const fs::path record = tools / "go" / "bin" / "started.txt";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (read_text(dir / "server.log").find("to-stderr") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(read_text(dir / "server.log"), "to-stdout\nto-stderr\n");  // both streams, one file
  const std::string calls = read_text(record);
  EXPECT_NE(calls.find("args=run github.com/air-verse/air@v1.67.4\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("PORT=" + std::to_string(port_) + "\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("GOROOT=" + (tools / "go").string() + "\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("GOPATH=" + (tools / "gopath").string() + "\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("PATH=" + (tools / "go" / "bin").string() + ":" + (tools / "gopath" / "bin").string() + ":"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("cwd=" + dir.string() + "\n"), std::string::npos) << calls;
  EXPECT_TRUE(testing::process_alive(pid));
  // On Linux the binary name needs no suffix: the configuration stays as shipped.
  EXPECT_EQ(read_text(dir / ".air.toml"), read_text(resources_ / "workspace-go" / ".air.toml"));

  EXPECT_EQ(client_->call_ok("stop_go_server", id_arg(shop)), nullptr);
  EXPECT_FALSE(testing::process_alive(pid));
}

TEST_F(HotReloadTest, OverlappingStartsLeaveOneServer) {
  install_fake_go(app_->data_dir());
  Json shop = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  std::vector<std::int64_t> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(client_->send_call("start_go_server", id_arg(shop)));
  std::vector<pid_t> pids;
  for (auto call : calls) {
    auto reply = client_->wait_reply(call, 30s);
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->contains("ok")) << *reply;
    pids.push_back((*reply)["ok"]["pid"].get<pid_t>());
  }
  const auto recorded = testing::read_registry(app_->data_dir())["projects"][0]["go_server_pid"].get<pid_t>();
  int alive = 0;
  for (pid_t pid : pids) alive += testing::process_alive(pid) ? 1 : 0;
  EXPECT_EQ(alive, 1);
  EXPECT_TRUE(testing::process_alive(recorded));
}

// A deletion that arrives while a start of the same project is under way waits for it, then ends the
// server it started: no server is left running for a project that no longer exists.
TEST_F(HotReloadTest, ADeletionDuringAStartLeavesNoServerBehind) {
  install_fake_go(app_->data_dir());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    Json shop = client_->call_ok("create_project", {{"name", "Shop " + std::to_string(round)}, {"template", "claude"}});
    auto start = client_->send_call("start_go_server", id_arg(shop));
    auto removal = client_->send_call("delete_project", id_arg(shop));
    auto started = client_->wait_reply(start, 30s);
    auto removed = client_->wait_reply(removal, 30s);
    ASSERT_TRUE(started && removed);
    ASSERT_TRUE(removed->contains("ok")) << *removed;
    if (started->contains("ok")) {
      const auto pid = (*started)["ok"]["pid"].get<pid_t>();
      EXPECT_FALSE(testing::process_alive(pid)) << "server " << pid << " outlived its project";
    } else {
      EXPECT_EQ((*started)["error"]["type"], "NotFound") << *started;  // deleted before it began
    }
  }
  EXPECT_TRUE(client_->call_ok("list_projects").empty());
}

// The application killed outright: the cleanup watchdog takes its dev servers along.
TEST(DevServerLifetime, ASigkilledApplicationLeavesNothingOnThePort) {
  TempDir tmp;
  const fs::path resources = testing::make_template(tmp, [](const fs::path& d) { fs::remove(d / ".air.toml"); });
  const fs::path data = tmp / "data";
  if (!testing::install_system_go(data)) GTEST_SKIP() << "Debian's golang-go is not installed";
  const std::uint16_t port = testing::seed_registry_with_free_port(data);
  testing::ServeProcess app({.data_dir = data, .env = {{"TALVEN_RESOURCE_DIR", resources.string()}, {"GOPROXY", "off"}}});
  auto created = testing::post_command(app.port(), app.token(), "create_project", {{"name", "Shop"}, {"template", "claude"}});
  ASSERT_EQ(created.status, 200) << created.body;
  Json shop = Json::parse(created.body)["ok"];
  auto started = testing::post_command(app.port(), app.token(), "start_go_server", id_arg(shop));
  ASSERT_EQ(started.status, 200) << started.body;
  const auto server_pid = Json::parse(started.body)["ok"]["pid"].get<pid_t>();
  ASSERT_TRUE(testing::wait_until_serving(port, kStartDeadline)) << read_text(data / "projects" / "shop" / "server.log");

  app.signal(SIGKILL);
  ASSERT_TRUE(app.wait_exit(10s).has_value());
  EXPECT_TRUE(testing::wait_until_port_free(port, 10s));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (testing::process_alive(server_pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(testing::process_alive(server_pid));
}

}  // namespace
}  // namespace talven
