// No orphans: a real `talven --serve` with a project's dev server (Debian's Go building and running the
// template) and a terminal running a command is ended in each way the application can end, or the project
// is deleted while both run. Five seconds later no process of the tree may be left. The tree is recognised
// by a marker variable every child inherits (support/tree_marker.hpp).
#include <gtest/gtest.h>

#include <signal.h>

#include "support/ipc_client.hpp"
#include "support/owned_child.hpp"
#include "support/ports.hpp"
#include "support/serve_process.hpp"
#include "support/tree_marker.hpp"
#include "support/wait.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::TreeMarker;

// The window's close button with the quit confirmed ends in the same quit_app call the page makes.
enum class Ending { QuitApp, Sigterm, Sigkill, DeleteProject };

struct EndingCase {
  const char* name;
  Ending ending;
  // Typed into the terminal; every process it starts is named "sleep".
  const char* command;
  std::size_t sleeps;
};

class ProcessTree : public ::testing::TestWithParam<EndingCase> {};

// The data folder: Debian's Go standing in for the private toolchain, and an empty registry whose next
// port is free on this machine. False when Go is not installed.
bool prepare_data(const fs::path& data) {
  std::error_code ec;
  const fs::path goroot = fs::canonical("/usr/lib/go", ec);
  if (ec || !fs::exists(goroot / "bin" / "go")) return false;
  fs::create_directories(data / "tools");
  fs::create_directory_symlink(goroot, data / "tools" / "go");
  testing::write_text(data / "projects.json",
                      dump_pretty(Json{{"projects", Json::array()}, {"next_port", testing::free_port()}}));
  return true;
}

TEST_P(ProcessTree, NothingOfTheSessionOutlivesTheApplication) {
  TempDir tmp;
  const fs::path resources = tmp / "resources";
  fs::create_directories(resources);
  fs::copy(fs::path(TALVEN_SOURCE_DIR) / "workspace-go", resources / "workspace-go", fs::copy_options::recursive);
  // Without the hot-reload configuration the dev server is `go run` straight away.
  fs::remove(resources / "workspace-go" / ".air.toml");
  const fs::path data = tmp / "data";
  if (!prepare_data(data)) GTEST_SKIP() << "Debian's golang-go is not installed";
  const TreeMarker marker;

  auto app = std::make_unique<testing::ServeProcess>(testing::ServeOptions{
      .data_dir = data,
      .env = {{"TALVEN_RESOURCE_DIR", resources.string()},
              {"GOPROXY", "off"},
              {"SHELL", "/bin/sh"},
              {TreeMarker::name(), marker.value()}}});
  testing::IpcClient client(app->port(), app->token());
  Json shop = client.call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  client.call_ok("start_go_server", {{"id", shop["id"]}});
  const std::string pty = client
                              .call_ok("create_pty", {{"projectId", shop["id"]},
                                                      {"projectPath", shop["path"]},
                                                      {"rows", 24},
                                                      {"cols", 80}})
                              .get<std::string>();
  Json typed = Json::array();
  for (unsigned char c : std::string(GetParam().command)) typed.push_back(c);
  client.call_ok("write_pty", {{"ptyId", pty}, {"data", typed}});

  // The tree is up: the terminal's commands and the Go toolchain are running.
  ASSERT_TRUE(testing::eventually(
      [&] { return marker.count("sleep") == GetParam().sleeps && marker.count("go") >= 1; }, 60s))
      << TreeMarker::describe(marker.processes());

  std::vector<pid_t> still_running;  // the application, when the case leaves it running
  switch (GetParam().ending) {
    case Ending::QuitApp:
      (void)client.send_call("quit_app");
      break;
    case Ending::Sigterm:
      app->signal(SIGTERM);
      break;
    case Ending::Sigkill:
      app->signal(SIGKILL);
      break;
    case Ending::DeleteProject:
      client.call_ok("delete_project", {{"id", shop["id"]}});
      still_running.push_back(app->pid());
      break;
  }
  if (still_running.empty()) {
    ASSERT_TRUE(app->wait_exit(30s).has_value()) << app->output();
  }

  const bool none_left = testing::eventually([&] { return marker.processes(still_running).empty(); }, 5s);
  const auto left = marker.processes(still_running);
  TreeMarker::kill_all(left);
  EXPECT_TRUE(none_left) << "still alive 5 s later:\n" << TreeMarker::describe(left);
  std::printf("%s: processes left: %zu\n", GetParam().name, left.size());
}

constexpr const char* kForeground = "sleep 600\n";
INSTANTIATE_TEST_SUITE_P(Endings, ProcessTree,
                         ::testing::Values(EndingCase{"quit_app", Ending::QuitApp, kForeground, 1},
                                           EndingCase{"sigterm", Ending::Sigterm, kForeground, 1},
                                           EndingCase{"sigkill", Ending::Sigkill, kForeground, 1},
                                           EndingCase{"delete_project", Ending::DeleteProject, kForeground, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal command that leaves its session through setsid, as a daemonising server does: its parent
// ends at once, so it is adopted by init and no longer a descendant of anything the application started.
// The application's own ending still takes it along, and so does deleting the project it works in.
constexpr const char* kDaemonised = "setsid sleep 601 & sleep 600\n";
INSTANTIATE_TEST_SUITE_P(Daemonised, ProcessTree,
                         ::testing::Values(EndingCase{"quit_app", Ending::QuitApp, kDaemonised, 2},
                                           EndingCase{"sigterm", Ending::Sigterm, kDaemonised, 2},
                                           EndingCase{"sigkill", Ending::Sigkill, kDaemonised, 2},
                                           EndingCase{"delete_project", Ending::DeleteProject, kDaemonised, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Deleting a project ends what the application started there, and nothing else: a program the user
// started outside the application, working in the same folder, is not the application's to end.
TEST(ProjectDelete, LeavesProgramsTheApplicationDidNotStartAlone) {
  TempDir tmp;
  const fs::path resources = tmp / "resources";
  fs::create_directories(resources);
  fs::copy(fs::path(TALVEN_SOURCE_DIR) / "workspace-go", resources / "workspace-go", fs::copy_options::recursive);
  const fs::path data = tmp / "data";
  if (!prepare_data(data)) GTEST_SKIP() << "Debian's golang-go is not installed";
  testing::ServeProcess app(testing::ServeOptions{
      .data_dir = data, .env = {{"TALVEN_RESOURCE_DIR", resources.string()}, {"GOPROXY", "off"}}});
  testing::IpcClient client(app.port(), app.token());
  Json shop = client.call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  auto outsider = testing::spawn_owned(
      {.program = "/bin/sleep", .args = {"600"}, .cwd = fs::path(shop["path"].get<std::string>())});

  client.call_ok("delete_project", {{"id", shop["id"]}});

  auto status = outsider->try_wait();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_FALSE(status->has_value()) << "the deletion ended a program it did not start";
}

}  // namespace
}  // namespace talven
