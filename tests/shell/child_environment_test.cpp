// A fixed IPC token must not reach the application's children: a terminal shell (or a dev server, or an
// agent) that inherited it could drive the backend.
#include <gtest/gtest.h>

#include <thread>

#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ChildEnvironment, ATerminalShellInheritsNoIpcVariable) {
  testing::TempDir data;
  const fs::path project = data / "project";
  fs::create_directories(project);
  const std::string token(64, 'c');
  testing::ServeProcess app({.data_dir = data.path(),
                             .env = {{"TALVEN_IPC_TOKEN", token},
                                     {"talven_ipc_lower", "x"},
                                     {"TALVEN_IPC_OTHER", "y"},
                                     {"TALVEN_KEPT", "kept"},
                                     {"SHELL", "/bin/sh"}}});
  ASSERT_EQ(app.token(), token);
  testing::IpcClient client(app.port(), app.token());
  std::string pty = client.call_ok("create_pty", {{"projectId", "p"}, {"projectPath", project.string()},
                                                  {"rows", 24}, {"cols", 80}});
  const std::string command = "env > env.txt && mv env.txt env.done\n";
  client.call_ok("write_pty", {{"ptyId", pty}, {"data", Json(std::vector<std::uint8_t>(command.begin(), command.end()))}});
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(project / "env.done") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(project / "env.done"));
  const std::string env = testing::read_text(project / "env.done");
  EXPECT_NE(env.find("TALVEN_KEPT=kept\n"), std::string::npos) << env;  // other variables do pass
  EXPECT_EQ(env.find("TALVEN_IPC_"), std::string::npos) << env;
  EXPECT_EQ(env.find("talven_ipc_"), std::string::npos) << env;
  EXPECT_EQ(env.find(token), std::string::npos) << env;
  client.call_ok("close_pty", {{"ptyId", pty}});
}

}  // namespace
}  // namespace talven
