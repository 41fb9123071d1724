#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "commands/app/quit.hpp"
#include "commands/app/shutdown_hooks.hpp"
#include "commands/projects/store.hpp"
#include "commands/terminal/registry.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "support/fake_apps.hpp"
#include "support/log_capture.hpp"
#include "support/ports.hpp"
#include "support/serve_process.hpp"
#include "support/test_app.hpp"
#include "support/wait.hpp"
#include "types/ids.hpp"
#include "utils/platform/process.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;
using testing::free_port;
using testing::read_pid_file;
using FakeServer = testing::FakeDevServer;

bool port_open(std::uint16_t port) { return testing::port_accepts(port); }

FakeServer start_server(std::uint16_t port, const fs::path& project_dir) {
  return testing::start_fake_dev_server(port, project_dir);
}

Json project_json(const std::string& name, const fs::path& dir, std::uint16_t port, std::optional<std::uint32_t> pid) {
  return testing::project_entry(new_uuid_v4(), name, dir, port, pid);
}

// Opens a terminal over IPC and gives the shell's pid (the shell writes it into a file).
std::uint32_t open_terminal(testing::IpcClient& client, const fs::path& dir) {
  fs::create_directories(dir);
  std::string id = client.call_ok("create_pty", {{"projectId", new_uuid_v4()}, {"projectPath", dir.string()},
                                                 {"rows", 24}, {"cols", 80}})
                       .get<std::string>();
  Json bytes = Json::array();
  for (unsigned char c : std::string("echo $$ > shell.pid\n")) bytes.push_back(c);
  client.call_ok("write_pty", {{"ptyId", id}, {"data", bytes}});
  return read_pid_file(dir / "shell.pid");
}

std::size_t position_of(const std::string& log, const std::string& line) {
  auto pos = log.find(line);
  EXPECT_NE(pos, std::string::npos) << "missing log line: " << line;
  return pos;
}

// The real executable with two projects (one running a server, the other's port held by a stale
// listener) and an open terminal, ended by quit_app and by the two termination signals.
TEST(QuitFlow, StopsServersPortsAndTerminalsClearsPidsAndExitsZero) {
  enum class How { QuitApp, Sigterm, Sigint };
  for (How how : {How::QuitApp, How::Sigterm, How::Sigint}) {
    SCOPED_TRACE(static_cast<int>(how));
    testing::TempDir data;
    const fs::path alpha = data / "projects" / "alpha";
    const fs::path beta = data / "projects" / "beta";
    const std::uint16_t port_a = free_port();
    FakeServer running = start_server(port_a, alpha);
    const std::uint16_t port_b = free_port();  // picked while port_a is taken, so never the same
    FakeServer stale = start_server(port_b, beta);
    Json registry = {{"projects", Json::array({project_json("Alpha", alpha, port_a, running.shell.pid()),
                                               project_json("Beta", beta, port_b, std::nullopt)})},
                     {"next_port", 3102}};
    testing::write_text(data / "projects.json", dump_pretty(registry));

    testing::ServeProcess app({.data_dir = data.path()});
    testing::IpcClient client(app.port(), app.token());
    const auto shell = static_cast<pid_t>(open_terminal(client, data / "term"));
    ASSERT_TRUE(testing::process_alive(shell));

    if (how == How::QuitApp) {
      client.send_call("quit_app");
    } else {
      app.signal(how == How::Sigterm ? SIGTERM : SIGINT);
    }
    EXPECT_EQ(app.wait_exit(30s), 0) << app.output();

    for (auto pid : {running.shell.pid(), running.listener, stale.listener, static_cast<std::uint32_t>(shell)}) {
      EXPECT_TRUE(eventually([&] { return !testing::process_alive(static_cast<pid_t>(pid)); }, 5s)) << pid;
    }
    EXPECT_FALSE(port_open(port_a));
    EXPECT_FALSE(port_open(port_b));
    // Both pids null; everything else as it was.
    Json after = Json::parse(testing::read_text(data / "projects.json"));
    registry["projects"][0]["go_server_pid"] = nullptr;
    EXPECT_EQ(after, registry);

    std::string log = testing::read_text(data / "logs" / "talven.log");
    std::size_t start = how == How::QuitApp
                            ? position_of(log, "[talven_lib::commands::app][INFO] Quit confirmed — performing graceful shutdown")
                            : position_of(log, "[talven_lib][INFO] Termination signal received, shutting down");
    std::size_t cleaning = position_of(log, "[talven_lib::commands::projects][INFO] Cleaning up child processes before exit");
    std::size_t server = position_of(log, "[talven_lib::commands::projects][INFO] Killing Go server pid " +
                                              std::to_string(running.shell.pid()) + " for 'Alpha'");
    std::size_t check_a = position_of(log, "kill_process_on_port: checking port " + std::to_string(port_a));
    std::size_t check_b = position_of(log, "kill_process_on_port: checking port " + std::to_string(port_b));
    std::size_t terminal = position_of(log, "[talven_lib::commands::projects][INFO] Killing PTY session pty-");
    EXPECT_LT(start, cleaning);
    EXPECT_LT(cleaning, server);
    EXPECT_LT(server, check_a);
    EXPECT_LT(check_a, check_b);
    EXPECT_LT(check_b, terminal);
    EXPECT_EQ(log.find("Killing Go server pid", check_a), std::string::npos) << "only one server was recorded";
    EXPECT_EQ(log.find("Shutdown step failed"), std::string::npos) << log;
  }
}

TEST(QuitFlow, AnUnreadableRegistryStillEndsTerminalsAndExitsZero) {
  for (const std::string& broken : {std::string("{\"projects\": [ broken"), std::string("folder")}) {
    testing::TempDir data;
    if (broken == "folder") {
      fs::create_directories(data / "projects.json" / "x");
    } else {
      testing::write_text(data / "projects.json", broken);
    }
    testing::ServeProcess app({.data_dir = data.path()});
    testing::IpcClient client(app.port(), app.token());
    const auto shell = static_cast<pid_t>(open_terminal(client, data / "term"));
    client.send_call("quit_app");
    EXPECT_EQ(app.wait_exit(30s), 0) << app.output() << testing::read_text(data / "logs" / "talven.log");
    EXPECT_TRUE(eventually([&] { return !testing::process_alive(shell); }, 5s));
    if (broken != "folder") {
      EXPECT_EQ(testing::read_text(data / "projects.json"), broken);  // never rewritten
    }
    std::string log = testing::read_text(data / "logs" / "talven.log");
    EXPECT_LT(position_of(log, "Cleaning up child processes before exit"), position_of(log, "Killing PTY session pty-"));
    EXPECT_EQ(log.find("Shutdown step failed"), std::string::npos) << log;
  }
}

// A chat turn whose agent started a program of its own is still running when the application ends: by
// quit_app or SIGTERM the quit flow ends both; killed outright, the cleanup job does.
TEST(QuitFlow, EndsRunningChatTurnsWithWhatTheyStarted) {
  enum class How { QuitApp, Sigterm, Sigkill };
  for (How how : {How::QuitApp, How::Sigterm, How::Sigkill}) {
    SCOPED_TRACE(static_cast<int>(how));
    testing::TempDir data;
    const fs::path home = data / "home";
    fs::create_directories(home / ".local" / "bin");
    fs::copy_file(fs::path(TALVEN_SOURCE_DIR) / "tests" / "fakes" / "claude", home / ".local" / "bin" / "claude");
    fs::permissions(home / ".local" / "bin" / "claude", fs::perms::owner_all);
    const fs::path chat = data / "projects" / "chatty";
    fs::create_directories(chat);
    // The agent starts a long-running program and waits for it, as a turn running a dev command would.
    testing::write_text(chat / "turn.sh", "sleep 300 & echo $! > child.pid\nwait\n");

    testing::ServeProcess app({.data_dir = data.path(), .env = {{"TALVEN_HOME", home.string()}}});
    testing::IpcClient client(app.port(), app.token());
    client.call_ok("send_chat_message", {{"sessionId", new_uuid_v4()},
                                         {"message", "run it"},
                                         {"workingDir", chat.string()},
                                         {"isFirstTurn", true}});
    const auto agent = static_cast<pid_t>(read_pid_file(chat / "pid.txt"));
    const auto started = static_cast<pid_t>(read_pid_file(chat / "child.pid"));
    ASSERT_TRUE(testing::process_alive(agent));
    ASSERT_TRUE(testing::process_alive(started));

    if (how == How::QuitApp) {
      client.send_call("quit_app");
      EXPECT_EQ(app.wait_exit(30s), 0) << app.output();
    } else if (how == How::Sigterm) {
      app.signal(SIGTERM);
      EXPECT_EQ(app.wait_exit(30s), 0) << app.output();
    } else {
      app.signal(SIGKILL);
      EXPECT_EQ(app.wait_exit(30s), 128 + SIGKILL);
    }
    for (pid_t pid : {agent, started}) {
      EXPECT_TRUE(eventually([&] { return !testing::process_alive(pid); }, 10s)) << pid;
    }
    if (how != How::Sigkill) {
      std::string log = testing::read_text(data / "logs" / "talven.log");
      EXPECT_NE(log.find("Killing chat session "), std::string::npos) << log;
    }
  }
}

// The deploy module's clean-up runs last, after servers and terminals; without one registered, nothing.
TEST(QuitFlow, DeployJobsCleanupHookRunsAfterTerminals) {
  testing::TestApp app;
  testing::LogCapture logs;
  app::shutdown_children(app.ctx());  // none registered: nothing to do, nothing fails
  app::set_deploy_jobs_cleanup([] { logging::get(log_target::kDeploy).info("Cleaning up deploy job deploy-test"); });
  auto client = app.connect();
  (void)open_terminal(*client, app.data_dir() / "term");
  app::shutdown_children(app.ctx());
  app::set_deploy_jobs_cleanup(nullptr);
  auto lines = logs.lines();
  auto index = [&](const std::string& fragment) {
    for (std::size_t i = lines.size(); i-- > 0;) {
      if (lines[i].find(fragment) != std::string::npos) return i;
    }
    ADD_FAILURE() << "missing " << fragment;
    return std::size_t{0};
  };
  EXPECT_LT(index("Killing PTY session"), index("[talven_lib::commands::deploy][INFO] Cleaning up deploy job deploy-test"));
  EXPECT_EQ(terminal::registry().size(), 0u);
}

// A pid recorded by a run that crashed may since belong to another program: the quit clears it from the
// registry but leaves that program running.
TEST(QuitFlow, ARecordedPidNowUsedByAnotherProgramSurvives) {
  testing::TestApp app;
  const fs::path gamma = app.data_dir() / "projects" / "gamma";
  fs::create_directories(gamma);
  auto other = platform::spawn({.program = "/bin/sleep", .args = {"300"}});
  ASSERT_TRUE(other.has_value());
  Json registry = {{"projects", Json::array({project_json("Gamma", gamma, free_port(), other->pid())})},
                   {"next_port", 3101}};
  testing::write_text(app.data_dir() / "projects.json", dump_pretty(registry));

  testing::LogCapture logs;
  app::shutdown_children(app.ctx());
  EXPECT_TRUE(testing::process_alive(static_cast<pid_t>(other->pid())));
  EXPECT_TRUE(logs.contains(std::string(log_target::kProjects), "WARN",
                            "Recorded Go server pid " + std::to_string(other->pid()) +
                                " of 'Gamma' now belongs to another program; not killed"));
  EXPECT_TRUE(Json::parse(testing::read_text(app.data_dir() / "projects.json"))["projects"][0]["go_server_pid"].is_null());
  (void)other->kill();
  (void)other->wait();
}

// Once the quit is confirmed, a close request (the window's, or the operating system's) is no longer
// turned into "confirm-quit".
TEST(QuitFlow, ACloseRequestAfterTheQuitIsConfirmedAsksNothing) {
  testing::TestApp app;
  auto client = app.connect();
  EXPECT_EQ(client->call_ok("plugin:window|close"), Json(nullptr));
  ASSERT_TRUE(client->wait_event("confirm-quit").has_value());
  app.ctx().quit_confirmed.exchange(true);  // what quit_app does before it stops anything
  EXPECT_EQ(client->call_ok("plugin:window|close"), Json(nullptr));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client->events("confirm-quit").size(), 1u);
}

}  // namespace
}  // namespace talven
