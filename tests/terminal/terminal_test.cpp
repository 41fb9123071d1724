#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <regex>
#include <thread>

#include "commands/setup/tool_env.hpp"
#include "commands/terminal/output_stream.hpp"
#include "commands/terminal/registry.hpp"
#include "support/log_capture.hpp"
#include "support/serve_process.hpp"
#include "support/test_app.hpp"
#include "types/ids.hpp"
#include "utils/platform/pty.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project_dir_ = app_.data_dir() / "projects" / "shop";
    fs::create_directories(project_dir_);
    client_ = app_.connect();
  }
  // Sessions must not outlive the app whose event hub their readers emit to.
  void TearDown() override { terminal::end_all_sessions(); }

  std::string create(std::uint16_t rows = 24, std::uint16_t cols = 80) {
    return client_->call_ok("create_pty", {{"projectId", project_id_}, {"projectPath", project_dir_.string()},
                                           {"rows", rows}, {"cols", cols}})
        .get<std::string>();
  }
  void type(const std::string& id, const std::string& text) {
    Json bytes = Json::array();
    for (unsigned char c : text) bytes.push_back(c);
    EXPECT_EQ(client_->call_ok("write_pty", {{"ptyId", id}, {"data", bytes}}), Json(nullptr));
  }
  // Every byte received so far for the session, in order.
  std::string output(const std::string& id) const {
    std::string out;
    for (const auto& chunk : client_->events("pty-output-" + id)) {
      EXPECT_TRUE(chunk.is_array());
      EXPECT_LE(chunk.size(), 4096u);
      for (const auto& b : chunk) out += static_cast<char>(b.get<int>());
    }
    return out;
  }
  bool wait_output(const std::string& id, const std::string& needle, std::chrono::milliseconds timeout = 20s) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output(id).find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  testing::TestApp app_;
  std::unique_ptr<testing::IpcClient> client_;
  std::string project_id_ = new_uuid_v4();
  fs::path project_dir_;
};

TEST_F(TerminalTest, EchoRunsInTheProjectFolderWithTheToolEnvironment) {
  testing::LogCapture logs;
  std::string id = create();
  EXPECT_TRUE(std::regex_match(id, std::regex("pty-" + project_id_ + "-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_TRUE(logs.contains("talven_lib::commands::terminal", "INFO", "Created PTY session " + id + " for project " + project_id_));
  type(id, "echo hi\n");
  // The terminal echoes the typed command ("echo hi"); the command's own output is a "hi" line that does
  // not follow "echo ".
  auto printed = [&] {
    std::string out = output(id);
    for (auto pos = out.find("hi\r\n"); pos != std::string::npos; pos = out.find("hi\r\n", pos + 1)) {
      if (pos < 5 || out.compare(pos - 5, 5, "echo ") != 0) return true;
    }
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!printed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(printed()) << output(id);

  type(id, "echo \"[$PWD|$TERM|$COLORTERM|$HOME]\"; echo \"<$__TALVEN_PATH>\"\n");
  std::string expected = "[" + project_dir_.string() + "|xterm-256color|truecolor|" + app_.home_dir().string() + "]";
  EXPECT_TRUE(wait_output(id, expected + "\r\n")) << output(id);
  auto roots = setup::tool_roots(app_.ctx());
  ASSERT_TRUE(roots);
  EXPECT_TRUE(wait_output(id, "<" + setup::full_tool_path(*roots) + ">\r\n")) << output(id);
}

TEST_F(TerminalTest, BytesThatAreNotUtf8ArriveExactly) {
  std::string id = create();
  // \377\376 are never valid UTF-8; \342\202 is a euro sign cut short.
  type(id, "printf 'A\\377\\376\\342\\202Z\\n'\n");
  EXPECT_TRUE(wait_output(id, "A\xFF\xFE\xE2\x82Z\r\n")) << ::testing::PrintToString(output(id));
}

TEST_F(TerminalTest, ResizeIsSeenByTheShell) {
  std::string id = create(24, 80);
  type(id, "stty size\n");
  EXPECT_TRUE(wait_output(id, "24 80\r\n")) << output(id);
  EXPECT_EQ(client_->call_ok("resize_pty", {{"ptyId", id}, {"rows", 40}, {"cols", 132}}), Json(nullptr));
  type(id, "stty size\n");
  EXPECT_TRUE(wait_output(id, "40 132\r\n")) << output(id);
}

TEST_F(TerminalTest, AfterExitNoMoreOutputAndClosedIdsAreNotFound) {
  std::string id = create();
  type(id, "echo bye; exit\n");
  ASSERT_TRUE(wait_output(id, "bye\r\n"));
  std::this_thread::sleep_for(500ms);
  auto count = client_->events("pty-output-" + id).size();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(client_->events("pty-output-" + id).size(), count);
  // The session stays registered until it is closed; closing it then is quiet.
  EXPECT_EQ(terminal::registry().size(), 1u);
  EXPECT_EQ(client_->call_ok("close_pty", {{"ptyId", id}}), Json(nullptr));

  Json not_found = {{"type", "NotFound"}, {"message", "PTY session " + id + " not found"}};
  EXPECT_EQ(client_->call_error("write_pty", {{"ptyId", id}, {"data", Json::array({65})}}), not_found);
  EXPECT_EQ(client_->call_error("resize_pty", {{"ptyId", id}, {"rows", 10}, {"cols", 10}}), not_found);
  EXPECT_EQ(client_->call_ok("close_pty", {{"ptyId", id}}), Json(nullptr));
}

TEST_F(TerminalTest, ClosingKillsTheShellAndItsChildren) {
  testing::LogCapture logs;
  std::string id = create();
  type(id, "sleep 1000 & echo \"pids:$$:$!:\"\n");
  ASSERT_TRUE(wait_output(id, ":\r\n"));
  std::smatch m;
  std::string out = output(id);
  ASSERT_TRUE(std::regex_search(out, m, std::regex("pids:(\\d+):(\\d+):"))) << out;
  pid_t shell = std::stoi(m[1]);
  pid_t sleeper = std::stoi(m[2]);
  ASSERT_TRUE(testing::process_alive(shell));
  ASSERT_TRUE(testing::process_alive(sleeper));
  EXPECT_EQ(client_->call_ok("close_pty", {{"ptyId", id}}), Json(nullptr));
  EXPECT_FALSE(testing::process_alive(shell));
  EXPECT_FALSE(testing::process_alive(sleeper));
  EXPECT_TRUE(logs.contains("talven_lib::commands::terminal", "INFO", "Closed PTY session " + id));
  EXPECT_EQ(terminal::registry().size(), 0u);
}

TEST_F(TerminalTest, ProjectDeletionAndQuitEndTheirSessions) {
  testing::LogCapture logs;
  std::string a = create();
  std::string b = create();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(terminal::session_prefix(project_id_)) && b.starts_with(terminal::session_prefix(project_id_)));
  std::string other_project = new_uuid_v4();
  std::string c = client_->call_ok("create_pty", {{"projectId", other_project}, {"projectPath", project_dir_.string()},
                                                  {"rows", 24}, {"cols", 80}})
                      .get<std::string>();
  terminal::end_project_sessions(project_id_);
  for (const auto& id : {a, b}) {
    EXPECT_TRUE(logs.contains("talven_lib::commands::projects", "INFO", "Killed PTY session " + id + " for project delete"));
  }
  EXPECT_EQ(terminal::registry().size(), 1u);
  EXPECT_TRUE(terminal::registry().find(c));
  terminal::end_all_sessions();
  EXPECT_TRUE(logs.contains("talven_lib::commands::projects", "INFO", "Killing PTY session " + c));
  EXPECT_EQ(terminal::registry().size(), 0u);
}

TEST_F(TerminalTest, AMissingProjectFolderIsAProcessError) {
  Json error = client_->call_error("create_pty", {{"projectId", project_id_},
                                                  {"projectPath", (project_dir_ / "gone").string()},
                                                  {"rows", 24},
                                                  {"cols", 80}});
  EXPECT_EQ(error, Json({{"type", "ProcessError"}, {"message", "Failed to spawn shell: No such file or directory (os error 2)"}}));
  EXPECT_EQ(terminal::registry().size(), 0u);
}

// The page may name the terminal itself, so it can listen to "pty-output-{id}" before the shell prints
// anything; only the documented form is taken, and an open id never twice.
TEST_F(TerminalTest, APageChosenIdIsUsedAndChecked) {
  const std::string id = terminal::session_prefix(project_id_) + new_uuid_v4();
  Json args = {{"projectId", project_id_}, {"projectPath", project_dir_.string()}, {"rows", 24}, {"cols", 80},
               {"ptyId", id}};
  EXPECT_EQ(client_->call_ok("create_pty", args), Json(id));
  type(id, "echo chosen-$((40+2))\n");
  EXPECT_TRUE(wait_output(id, "chosen-42\r\n")) << output(id);
  EXPECT_EQ(client_->call_error("create_pty", args),
            (Json{{"type", "AlreadyExists"}, {"message", "PTY session " + id + " already exists"}}));
  for (const std::string& bad : {terminal::session_prefix(project_id_) + "not-a-uuid",
                                 terminal::session_prefix(new_uuid_v4()) + new_uuid_v4(), std::string("pty-x")}) {
    args["ptyId"] = bad;
    EXPECT_EQ(client_->call_error("create_pty", args)["type"], "ValidationError") << bad;
  }
  EXPECT_EQ(terminal::registry().size(), 1u);
}

// Keystrokes sent as fast as the page can, without waiting for answers, reach the program in order; and
// a program that stops reading its input holds no command: writes are queued and answered, and the
// terminal still closes.
TEST_F(TerminalTest, WritesKeepTheirOrderAndNeverWaitForTheProgram) {
  auto bytes_of = [](const std::string& text) {
    Json bytes = Json::array();
    for (unsigned char c : text) bytes.push_back(c);
    return bytes;
  };
  std::string id = create();
  // The shell echoes the command line itself, so the end marker is computed: only the real `echo` prints
  // "cat-done-2", once cat has ended and closed its file.
  type(id, "stty -echo; echo cat-start; cat > typed.txt; echo cat-done-$((1+1))\n");
  ASSERT_TRUE(wait_output(id, "cat-start\r\n")) << output(id);
  // The page sends one terminal's writes one after the other, each when the previous one is answered
  // (calls that arrive together may run side by side); the writer keeps that order.
  std::string expected;
  std::vector<std::int64_t> calls;
  for (int i = 0; i < 300; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    expected += line;
    auto reply = client_->wait_reply(client_->send_call("write_pty", {{"ptyId", id}, {"data", bytes_of(line)}}), 30s);
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->contains("ok")) << *reply;
  }
  type(id, "\x04");  // end of input for cat
  ASSERT_TRUE(wait_output(id, "cat-done-2")) << output(id);
  EXPECT_EQ(testing::read_text(project_dir_ / "typed.txt"), expected);

  // Now a program that reads nothing: far more than the terminal buffers is accepted at once.
  type(id, "sleep 1000\n");
  const std::string chunk(4000, 'x');
  calls.clear();
  for (int i = 0; i < 100; ++i) calls.push_back(client_->send_call("write_pty", {{"ptyId", id}, {"data", bytes_of(chunk + "\n")}}));
  for (auto call : calls) {
    auto reply = client_->wait_reply(call, 30s);
    ASSERT_TRUE(reply.has_value()) << "a write waited for the program";
    EXPECT_TRUE(reply->contains("ok")) << *reply;
  }
  EXPECT_EQ(client_->call_ok("close_pty", {{"ptyId", id}}), Json(nullptr));
  EXPECT_EQ(terminal::registry().size(), 0u);
}

// A client that asks for bytes gets the output in binary frames, exactly as the shell wrote it and in
// large chunks when the program is busy; a JSON client connected at the same time gets the same bytes as
// numbers, 4096 at most per event.
TEST_F(TerminalTest, AByteClientGetsBinaryFramesAndAJsonClientTheSameBytes) {
  testing::IpcClient bytes_client(app_.port(), app_.token(), /*binary=*/true);
  std::string id = create();
  const std::string name = "pty-output-" + id;
  type(id, "printf 'A\\377\\376\\342\\202Z\\n'; head -c 200000 /dev/zero | tr '\\0' x; echo E$((1+1))D\n");
  const std::string expected = "A\xFF\xFE\xE2\x82Z\r\n" + std::string(200000, 'x') + "E2D\r\n";
  ASSERT_TRUE(bytes_client.wait_stream(name, [&](const std::string& s) { return s.find(expected) != std::string::npos; }))
      << bytes_client.stream_bytes(name).size();
  ASSERT_TRUE(wait_output(id, expected));
  EXPECT_EQ(bytes_client.stream_bytes(name), output(id));
  EXPECT_TRUE(bytes_client.events(name).empty());
  EXPECT_EQ(bytes_client.malformed_binary_frames(), 0u);
  auto sizes = bytes_client.stream_frame_sizes(name);
  EXPECT_GT(*std::max_element(sizes.begin(), sizes.end()), 4096u);
}

// Flow control, with `yes` as the flood. The page acknowledges the prompt (so it is the terminal's
// consumer) and then nothing: the backend stops reading at the high-water mark instead of buffering the
// flood. Acknowledging lets it go on; a page that disconnects releases the terminal to the other clients.
TEST_F(TerminalTest, AFloodWaitsForThePageAndGoesOnWhenItAcknowledgesOrHasGone) {
  client_.reset();  // only clients that take bytes: the flood is not turned into JSON for nobody
  auto page = std::make_unique<testing::IpcClient>(app_.port(), app_.token(), true);
  testing::IpcClient other(app_.port(), app_.token(), true);
  auto open = [&](testing::IpcClient& c) {
    return c.call_ok("create_pty", {{"projectId", project_id_}, {"projectPath", project_dir_.string()},
                                    {"rows", 24}, {"cols", 80}})
        .get<std::string>();
  };
  auto send = [](testing::IpcClient& c, const std::string& id, const std::string& text) {
    Json data = Json::array();
    for (unsigned char ch : text) data.push_back(ch);
    c.call_ok("write_pty", {{"ptyId", id}, {"data", data}});
  };
  auto received = [](testing::IpcClient& c, const std::string& name) { return c.stream_bytes(name).size(); };
  const std::uint64_t bound = terminal::kHighWater + terminal::kMaxBatch + (64u << 10);

  std::string id = open(*page);
  const std::string name = "pty-output-" + id;
  ASSERT_TRUE(page->wait_stream(name, [](const std::string& s) { return !s.empty(); }));
  page->acknowledge(name, received(*page, name));
  const std::size_t before = received(*page, name);
  send(*page, id, "yes\n");
  ASSERT_TRUE(page->wait_stream(name, [&](const std::string& s) { return s.size() > before + terminal::kHighWater; }));
  // Another terminal starts and answers meanwhile: the backend is busy elsewhere, the flood stays held.
  std::string probe = open(other);
  send(other, probe, "echo probe-$((6*7))\n");
  ASSERT_TRUE(other.wait_stream("pty-output-" + probe, [](const std::string& s) { return s.find("probe-42") != std::string::npos; }));
  EXPECT_LE(received(*page, name), before + bound);

  page->acknowledge(name, received(*page, name) - before);
  const std::size_t held = received(*page, name);
  EXPECT_TRUE(page->wait_stream(name, [&](const std::string& s) { return s.size() > held + terminal::kHighWater / 2; }));

  // Held again (no more acknowledgements) until the page goes away.
  const std::size_t at_close = received(other, name);
  page.reset();
  EXPECT_TRUE(other.wait_stream(name, [&](const std::string& s) { return s.size() > at_close + 2 * bound; }));
  other.call_ok("close_pty", {{"ptyId", id}});
}

// The shell comes from $SHELL, else /bin/sh.
TEST(TerminalShell, FollowsTheShellVariable) {
  const char* old = std::getenv("SHELL");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("SHELL", "/bin/bash", 1);
  EXPECT_EQ(platform::default_shell(), fs::path("/bin/bash"));
  ::unsetenv("SHELL");
  EXPECT_EQ(platform::default_shell(), fs::path("/bin/sh"));
  ::setenv("SHELL", "/bin/\xFFsh", 1);
  EXPECT_EQ(platform::default_shell(), fs::path("/bin/sh"));
  if (saved) {
    ::setenv("SHELL", saved->c_str(), 1);
  } else {
    ::unsetenv("SHELL");
  }
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

// The real application: a termination signal runs the quit clean-up, which ends every terminal.
TEST(TerminalQuit, StoppingTheApplicationEndsItsShells) {
  testing::TempDir data;
  fs::create_directories(data / "work");
  testing::ServeProcess app({.data_dir = data.path()});
  testing::IpcClient client(app.port(), app.token());
  std::string id = client
                       .call_ok("create_pty", {{"projectId", "p1"}, {"projectPath", (data / "work").string()},
                                               {"rows", 24}, {"cols", 80}})
                       .get<std::string>();
  Json bytes = Json::array();
  for (unsigned char c : std::string("echo \"shell:$$:\"\n")) bytes.push_back(c);
  client.call_ok("write_pty", {{"ptyId", id}, {"data", bytes}});
  std::smatch m;
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!std::regex_search(out, m, std::regex("shell:(\\d+):")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    out.clear();
    for (const auto& chunk : client.events("pty-output-" + id)) {
      for (const auto& b : chunk) out += static_cast<char>(b.get<int>());
    }
  }
  ASSERT_FALSE(m.empty()) << out;
  pid_t shell = std::stoi(m[1]);
  ASSERT_TRUE(testing::process_alive(shell));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(20s), 0) << app.output();
  EXPECT_FALSE(testing::process_alive(shell));
  EXPECT_THAT(app.output(), HasSubstr("[talven_lib::commands::projects][INFO] Killing PTY session " + id));
}

}  // namespace
}  // namespace talven
