#include <gtest/gtest.h>

#include <csignal>

#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ServeProcess, AnswersListProjectsOnBothRoutesAndExitsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    testing::TempDir data;
    testing::ServeProcess app({.data_dir = data.path()});
    testing::IpcClient client(app.port(), app.token());
    EXPECT_EQ(client.call_ok("list_projects"), Json::array());
    auto http = testing::post_command(app.port(), app.token(), "list_projects", Json::object());
    EXPECT_EQ(http.body, R"({"ok":[]})");
    EXPECT_FALSE(fs::exists(data / "projects.json"));
    app.signal(sig);
    EXPECT_EQ(app.wait_exit(20s), 0) << app.output();
    std::string log = testing::read_text(data / "logs" / "talven.log");
    EXPECT_NE(log.find("[talven_lib][INFO] Application starting up"), std::string::npos) << log;
    // The token is printed for the user to open, but it never reaches a log line.
    EXPECT_EQ(log.find(app.token()), std::string::npos);
    EXPECT_NE(app.output().find("/#token=" + app.token()), std::string::npos);
  }
}

TEST(ServeProcess, ReadyFileIsOwnerOnlyAndTokenCanBeFixed) {
  testing::TempDir data;
  const std::string token(64, 'a');
  testing::ServeProcess app({.data_dir = data.path(), .env = {{"TALVEN_IPC_TOKEN", token}}});
  EXPECT_EQ(app.token(), token);
  EXPECT_EQ(fs::status(app.ready_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testing::websocket_handshake_status(app.port(), "/ipc?token=" + token), 101);
  EXPECT_EQ(testing::websocket_handshake_status(app.port(), "/ipc?token=" + std::string(64, 'b')), 401);
}

TEST(ServeProcess, BadCommandLineIsRefused) {
  auto r = testing::run_program({TALVEN_BINARY_PATH, "--serve", "--port", "nope"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.output.find("--port needs a number"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace talven
