// No orphans: a real `talven --serve` with a project's dev server (Debian's Go building and running the
// template) and a terminal running a command is ended in each way the application can end. Five seconds
// later no process of its tree may be left. The tree is recognised by a marker variable every child
// inherits, so nothing else on the machine is looked at beyond that marker.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <random>
#include <thread>

#include "project_helpers.hpp"
#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

constexpr const char* kMarkerName = "TALVEN_TEST_TREE_MARKER";

struct Marked {
  pid_t pid;
  std::string comm;
};

std::string read_proc(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Live processes (zombies excluded) whose environment holds NAME=marker.
std::vector<Marked> marked_processes(const std::string& marker) {
  const std::string needle = std::string(kMarkerName) + "=" + marker;
  std::vector<Marked> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ = read_proc(entry.path() / "environ");
    bool found = false;
    for (std::size_t at = 0; at < environ.size();) {
      auto end = environ.find('\0', at);
      if (end == std::string::npos) end = environ.size();
      if (std::string_view(environ).substr(at, end - at) == needle) found = true;
      at = end + 1;
    }
    if (!found) continue;
    const std::string stat = read_proc(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    std::string comm = read_proc(entry.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    out.push_back({static_cast<pid_t>(std::stoi(name)), comm});
  }
  return out;
}

std::string describe(const std::vector<Marked>& list) {
  std::string text;
  for (const auto& m : list) text += std::to_string(m.pid) + " " + m.comm + "\n";
  return text;
}

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

enum class Ending { QuitApp, Sigterm, Sigkill };

struct EndingCase {
  const char* name;
  Ending ending;
  // Typed into the terminal; every process it starts is named "sleep".
  const char* command;
  std::size_t sleeps;
};

class ProcessTree : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ProcessTree, NothingOfTheSessionOutlivesTheApplication) {
  TempDir tmp;
  // Without the hot-reload configuration the dev server is `go run` straight away.
  const fs::path resources = testing::make_template(tmp, [](const fs::path& d) { fs::remove(d / ".air.toml"); });
  const fs::path data = tmp / "data";
  if (!testing::install_system_go(data)) GTEST_SKIP() << "Debian's golang-go is not installed";
  (void)testing::seed_registry_with_free_port(data);
  std::mt19937_64 rng(std::random_device{}());
  const std::string marker = std::to_string(rng());

  auto app = std::make_unique<testing::ServeProcess>(testing::ServeOptions{
      .data_dir = data,
      .env = {{"TALVEN_RESOURCE_DIR", resources.string()},
              {"GOPROXY", "off"},
              {"SHELL", "/bin/sh"},
              {kMarkerName, marker}}});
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

  // The tree is up: both of the terminal's commands and the Go toolchain are running.
  auto count = [&](const std::string& comm) {
    std::size_t n = 0;
    for (const auto& m : marked_processes(marker)) n += m.comm == comm ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return count("sleep") == GetParam().sleeps && count("go") >= 1; }, 60s))
      << describe(marked_processes(marker));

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
  }
  ASSERT_TRUE(app->wait_exit(30s).has_value()) << app->output();

  const bool none_left = eventually([&] { return marked_processes(marker).empty(); }, 5s);
  const auto left = marked_processes(marker);
  for (const auto& m : left) ::kill(m.pid, SIGKILL);  // leave the machine as it was, whatever the outcome
  EXPECT_TRUE(none_left) << "still alive 5 s after the application ended:\n" << describe(left);
  std::printf("%s: processes left: %zu\n", GetParam().name, left.size());
}

constexpr const char* kForeground = "sleep 600\n";
INSTANTIATE_TEST_SUITE_P(Endings, ProcessTree,
                         ::testing::Values(EndingCase{"quit_app", Ending::QuitApp, kForeground, 1},
                                           EndingCase{"sigterm", Ending::Sigterm, kForeground, 1},
                                           EndingCase{"sigkill", Ending::Sigkill, kForeground, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal command that leaves its session through setsid, as a daemonising server does, is
// re-parented to init and no longer found as a descendant: it survives every ending today. Kept as a
// reproduction until the cleanup can recognise such a process.
constexpr const char* kDaemonised = "setsid sleep 601 & sleep 600\n";
INSTANTIATE_TEST_SUITE_P(DISABLED_Daemonised, ProcessTree,
                         ::testing::Values(EndingCase{"quit_app", Ending::QuitApp, kDaemonised, 2},
                                           EndingCase{"sigterm", Ending::Sigterm, kDaemonised, 2},
                                           EndingCase{"sigkill", Ending::Sigkill, kDaemonised, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talven
