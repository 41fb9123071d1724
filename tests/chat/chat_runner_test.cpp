/*
 * Follows a chat turn from the send command to its end. The fake agent runs in a working folder
 * whose `turn.sh` sets its output and exit code; its standard output comes back as
 * `chat-event-<id>`, its standard error as `chat-error-<id>`, and its exit as `chat-done-<id>`. A
 * successful send means only that the turn has started, so the tests wait for these events before
 * they check results. They also look straight into the session registry, which belongs to the
 * whole process and holds the process id of a session's running turn.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/chat/registry.hpp"
#include "commands/chat/runner.hpp"
#include "support/fake_apps.hpp"
#include "support/serve_process.hpp"
#include "support/test_app.hpp"
#include "support/wait.hpp"
#include "types/ids.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;

// Compares the start of the serialized payload, so the order of the keys counts: `session_id`
// first, then `line`. `rfind` with position 0 matches only at the very beginning. A payload that
// carries another session's id fails here. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::vector<std::string> lines_of(const std::vector<Json>& payloads, const std::string& session_id) {
  std::vector<std::string> out;
  for (const auto& p : payloads) {
    EXPECT_EQ(dump_compact(p).rfind("{\"session_id\":" + dump_compact(Json(session_id)) + ",\"line\":", 0), 0u)
        << dump_compact(p);
    out.push_back(p["line"].get<std::string>());
  }
  return out;
}

class ChatRunnerTest : public ::testing::Test {
 protected:
  // The fake is not installed here: each test that needs it does so itself, which leaves the test
  // for a missing Claude Code a home folder without one.
  void SetUp() override { client_ = app_.connect(); }
  void TearDown() override {
    // Reader threads emit through this app's event hub: let every one of them finish first.
    EXPECT_TRUE(eventually([] { return chat::running_readers() == 0; }, 30s));
  }

  fs::path claude_path() const { return app_.home_dir() / ".local" / "bin" / "claude"; }
  void install_fake() const { testing::install_fake_claude(app_.home_dir()); }
  // A working folder whose turn.sh (sourced by the fake) decides what the turn prints and how it exits.
  fs::path chat_dir(const std::string& name, const std::string& script = {}) const {
    fs::path dir = app_.data_dir() / "projects" / name;
    fs::create_directories(dir);
    // Without a script there is no `turn.sh`, and the fake gives its default answer.
    if (!script.empty()) testing::write_text(dir / "turn.sh", script);
    return dir;
  }
  Json send(const std::string& session_id, const fs::path& dir, const std::string& message = "hello",
            bool first = true) {
    return client_->call("send_chat_message", {{"sessionId", session_id},
                                               {"message", message},
                                               {"workingDir", dir.string()},
                                               {"isFirstTurn", first}});
  }
  // Gives an empty optional when the turn has not ended within the timeout.
  std::optional<Json> done(const std::string& session_id, std::chrono::milliseconds timeout = 20s) {
    return client_->wait_event("chat-done-" + session_id, timeout);
  }
  static std::uint32_t read_pid(const fs::path& file) { return testing::read_pid_file(file); }

  testing::TestApp app_;
  std::unique_ptr<testing::IpcClient> client_;
};

TEST_F(ChatRunnerTest, EveryNonBlankLineOfBothStreamsArrivesInOrderThenDone) {
  install_fake();
  const std::string sid = new_uuid_v4();
  // Five of the nine lines on standard output must arrive. Leading spaces stay, while the carriage
  // return of `\r\n` goes. Byte 377 (octal) is not valid UTF-8 and becomes the replacement
  // character EF BF BD. The bytes 342 200 203 are an em space, so that line counts as blank like
  // the ones made of spaces and tabs. The last line has no newline and must still be delivered.
  fs::path dir = chat_dir("shop", R"SH(
printf '{"type":"system","subtype":"init"}\n'
printf '\n'
printf '   \n'
echo "warning one" >&2
printf '  {"type":"assistant","message":"indented"}\n'
printf '\t \n'
printf '\n' >&2
printf '  warning two\n' >&2
printf 'crlf line\r\n'
printf 'bad \377 byte\n'
printf '\342\200\203\n'
printf '{"type":"result","subtype":"success"}'
exit 3
)SH");
  // Compares the whole reply: this is the client's first call, hence id 1, and success carries no
  // value.
  EXPECT_EQ(send(sid, dir), (Json{{"id", 1}, {"ok", nullptr}}));
  auto finished = done(sid);
  ASSERT_TRUE(finished.has_value());
  // Compared as text, so the order of the keys is checked along with the values.
  EXPECT_EQ(dump_compact(*finished), R"({"session_id":")" + sid + R"(","exit_code":3})");
  EXPECT_EQ(lines_of(client_->events("chat-event-" + sid), sid),
            (std::vector<std::string>{R"({"type":"system","subtype":"init"})",
                                      R"(  {"type":"assistant","message":"indented"})", "crlf line",
                                      "bad \xEF\xBF\xBD byte", R"({"type":"result","subtype":"success"})"}));
  // Standard error is read on its own and may finish after "chat-done".
  ASSERT_TRUE(client_->wait_event_count("chat-error-" + sid, 2));
  EXPECT_EQ(lines_of(client_->events("chat-error-" + sid), sid), (std::vector<std::string>{"warning one", "  warning two"}));
  EXPECT_EQ(client_->events("chat-done-" + sid).size(), 1u);
  // The session has left the registry by the time its turn is reported as done.
  EXPECT_EQ(chat::chat_sessions().find(sid), std::nullopt);
}

TEST_F(ChatRunnerTest, ExitCodesAndBlankOnlyOutput) {
  install_fake();
  struct Case {
    std::string script;
    int exit_code;
  };
  const Case cases[] = {
      {"printf '\\n\\n   \\n\\t\\n'\nprintf '\\n \\n' >&2\n", 0},
      {"exit 1\n", 1},
      {"echo '{\"type\":\"result\",\"is_error\":true}'\nexit 2\n", 2},
      {"kill -TERM $$\n", -1},  // ended by a signal: no exit code of its own
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string sid = new_uuid_v4();
    // Each case gets a folder of its own, `case0`, `case1` and so on, so no turn runs the script
    // of another.
    ASSERT_TRUE(send(sid, chat_dir("case" + std::to_string(n++), c.script)).contains("ok"));
    auto finished = done(sid);
    ASSERT_TRUE(finished.has_value()) << c.script;
    EXPECT_EQ((*finished)["exit_code"], c.exit_code) << c.script;
    // The case with exit code 0 prints nothing but blank lines. There is no event to wait for when
    // none should come, so the pause gives a stray one, also from standard error, time to show up.
    if (c.exit_code == 0) {
      std::this_thread::sleep_for(200ms);
      EXPECT_TRUE(client_->events("chat-event-" + sid).empty());
      EXPECT_TRUE(client_->events("chat-error-" + sid).empty());
    }
  }
}

TEST_F(ChatRunnerTest, TheMessageIsOneUnchangedArgumentAndTheTurnGetsTheToolEnvironment) {
  install_fake();
  const std::string sid = new_uuid_v4();
  // Holds what a shell would alter: quotes, backticks, `$HOME`, a semicolon, line breaks and a
  // final backslash, as well as text that looks like an option. If the command line passed through
  // a shell, the comparison below would fail.
  const std::string message = "Make the \"Buy\" button blue.\nThen: it's `done`?\n\n  $HOME; rm -rf / --resume x\\";
  struct Case {
    bool first;
    std::string flag;
  };
  // The first turn creates the session under the given id and the later one resumes it, both with
  // the same `sid`.
  for (const Case& c : {Case{true, "--session-id"}, Case{false, "--resume"}}) {
    // Drops the leading dashes, so the folders are named `session-id` and `resume`.
    fs::path dir = chat_dir(c.flag.substr(2));
    ASSERT_TRUE(send(sid, dir, message, c.first).contains("ok"));
    // The events of the first turn are still counted, so the second pass has to wait for 2.
    ASSERT_TRUE(client_->wait_event_count("chat-done-" + sid, c.first ? 1 : 2));
    std::string argv = testing::read_text(dir / "argv.bin");
    std::vector<std::string> args;
    // The arguments are separated by NUL bytes, the one byte an argument cannot contain, since the
    // message itself has line breaks. Every argument ends with one: `-p\0--verbose\0` gives two
    // items, and the search then finds no further NUL and stops.
    for (std::size_t start = 0, end; (end = argv.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(argv.substr(start, end - start));
    }
    // `--` stands directly before the message, so that a message starting with a dash is not
    // parsed as an option.
    EXPECT_EQ(args, (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose", c.flag, sid, "--", message}));
    // Written in the working folder, so the turn ran there; PATH starts with the tool folders.
    std::string env = testing::read_text(dir / "env.txt");
    EXPECT_NE(env.find("PATH=" + (app_.home_dir() / ".local" / "bin").string() + ":"), std::string::npos) << env;
    // The line breaks on both sides make this match a whole line, not the end of another
    // variable's name or the start of a longer value.
    EXPECT_NE(env.find("\nTERM=xterm-256color\n"), std::string::npos) << env;
  }
  // The fake's default answer echoes the session id it was given.
  auto events = client_->events("chat-event-" + sid);
  // One event from each turn; index 1 is the resumed one, which must report the same session id.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["line"], R"({"type":"result","subtype":"success","session_id":")" + sid + R"("})");
}

TEST_F(ChatRunnerTest, AbortKillsTheWholeTreeAndDoneStillArrives) {
  install_fake();
  const std::string sid = new_uuid_v4();
  // The helper's process id is written before the first line is printed, so once the event has
  // arrived the file is complete. Both sleeps last far longer than the waits, so neither process
  // ends by itself during the test.
  fs::path dir = chat_dir("abort", R"SH(
sleep 300 &
echo $! > helper.txt
echo '{"type":"system","subtype":"init"}'
sleep 300
)SH");
  ASSERT_TRUE(send(sid, dir).contains("ok"));
  ASSERT_TRUE(client_->wait_event("chat-event-" + sid).has_value());
  const auto agent = static_cast<pid_t>(read_pid(dir / "pid.txt"));
  const auto helper = static_cast<pid_t>(read_pid(dir / "helper.txt"));
  // The registry holds the agent's own process id, not that of its helper.
  EXPECT_EQ(chat::chat_sessions().find(sid), static_cast<std::uint32_t>(agent));
  ASSERT_TRUE(testing::process_alive(agent));
  ASSERT_TRUE(testing::process_alive(helper));

  EXPECT_EQ(client_->call_ok("abort_chat", {{"sessionId", sid}}), Json(nullptr));
  auto finished = done(sid);
  ASSERT_TRUE(finished.has_value());
  // The agent was killed by a signal, so it has no exit code of its own and -1 is reported.
  EXPECT_EQ((*finished)["exit_code"], -1);
  // The end of the turn does not say that the helper is gone as well, so both processes are polled
  // until they have disappeared.
  EXPECT_TRUE(eventually([&] { return !testing::process_alive(agent) && !testing::process_alive(helper); }));
  EXPECT_EQ(chat::chat_sessions().find(sid), std::nullopt);

  // Aborting an idle or unknown session does nothing and succeeds.
  EXPECT_EQ(client_->call_ok("abort_chat", {{"sessionId", sid}}), Json(nullptr));
  EXPECT_EQ(client_->call_ok("abort_chat", {{"sessionId", "no-such-session"}}), Json(nullptr));
}

TEST_F(ChatRunnerTest, TheKilledTurnsReaderNeverDropsTheNextTurnOfTheSameSession) {
  install_fake();
  const std::string sid = new_uuid_v4();
  // The first turn leaves a process outside its tree holding its output open, so its reader ends only
  // after the second turn has started.
  fs::path first = chat_dir("first", R"SH(
( sleep 2 & )
echo started
sleep 300
)SH");
  fs::path second = chat_dir("second", "echo started\nsleep 300\n");
  ASSERT_TRUE(send(sid, first).contains("ok"));
  ASSERT_TRUE(client_->wait_event("chat-event-" + sid).has_value());
  // The abort returns while the first turn's output is still held open, so the next turn can start
  // before the first reader has finished.
  EXPECT_EQ(client_->call_ok("abort_chat", {{"sessionId", sid}}), Json(nullptr));
  ASSERT_TRUE(send(sid, second, "again", false).contains("ok"));
  const auto second_pid = read_pid(second / "pid.txt");
  // Both turns use the same session id as their key, and the entry must now name the second
  // process.
  EXPECT_EQ(chat::chat_sessions().find(sid), second_pid);

  // The first turn's reader ends now and reports its end ...
  ASSERT_TRUE(client_->wait_event_count("chat-done-" + sid, 1, 20s));
  // ... and the second turn is still registered, so it can still be aborted.
  EXPECT_EQ(chat::chat_sessions().find(sid), second_pid);
  EXPECT_EQ(client_->call_ok("abort_chat", {{"sessionId", sid}}), Json(nullptr));
  ASSERT_TRUE(client_->wait_event_count("chat-done-" + sid, 2, 20s));
  EXPECT_TRUE(eventually([&] { return !testing::process_alive(static_cast<pid_t>(second_pid)); }));
}

// Starts four turns before waiting for one of them, so their output overlaps. The numbered lines
// show a lost or reordered line, and `lines_of` shows one that carries the wrong session id.
TEST_F(ChatRunnerTest, ConcurrentTurnsOfDifferentSessionsKeepTheirOwnStreams) {
  install_fake();
  std::vector<std::string> sessions;
  for (int s = 0; s < 4; ++s) {
    sessions.push_back(new_uuid_v4());
    fs::path dir = chat_dir("c" + std::to_string(s),
                            "i=0\nwhile [ $i -lt 300 ]; do echo \"{\\\"n\\\":$i}\"; echo \"e$i\" >&2; i=$((i+1)); done\n");
    ASSERT_TRUE(send(sessions.back(), dir).contains("ok"));
  }
  for (const auto& sid : sessions) {
    ASSERT_TRUE(done(sid).has_value());
    // Standard error is read separately and may lag behind the end of the turn, so its 300 lines
    // need a wait of their own.
    ASSERT_TRUE(client_->wait_event_count("chat-error-" + sid, 300));
    auto out = lines_of(client_->events("chat-event-" + sid), sid);
    auto err = lines_of(client_->events("chat-error-" + sid), sid);
    // These two must stop the test on a mismatch, because the loop below indexes both lists up to
    // 299.
    ASSERT_EQ(out.size(), 300u);
    ASSERT_EQ(err.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i) {
      EXPECT_EQ(out[i], "{\"n\":" + std::to_string(i) + "}");
      EXPECT_EQ(err[i], "e" + std::to_string(i));
    }
  }
}

TEST_F(ChatRunnerTest, WithoutClaudeCodeTurnsAndTheCheckFailWithNotInstalled) {
  const std::string sid = new_uuid_v4();
  const std::string missing = "No such file or directory (os error 2)";
  // `chat_dir` creates the working folder, so the agent is the one thing missing. The failure
  // comes back in the reply to the send itself, not as a later event.
  EXPECT_EQ(send(sid, chat_dir("none"))["error"],
            (Json{{"type", "NotInstalled"}, {"message", "Failed to spawn claude: " + missing}}));
  EXPECT_EQ(client_->call_error("check_claude_auth"),
            (Json{{"type", "NotInstalled"}, {"message", "Claude CLI not found: " + missing}}));
  // Gives a wrongly started reader time to send something before the test concludes that no event
  // came.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(client_->events("chat-event-" + sid).empty());
  EXPECT_TRUE(client_->events("chat-done-" + sid).empty());
  EXPECT_EQ(chat::chat_sessions().find(sid), std::nullopt);
}

// A missing working folder is named as such, not reported as Claude Code missing (which is installed).
TEST_F(ChatRunnerTest, AMissingWorkingFolderIsReportedAsThatFolder) {
  install_fake();
  const std::string sid = new_uuid_v4();
  // The path is built by hand because `chat_dir` would create the folder.
  const fs::path gone = app_.data_dir() / "projects" / "deleted-meanwhile";
  EXPECT_EQ(send(sid, gone)["error"],
            (Json{{"type", "NotFound"}, {"message", "Working directory not found: " + gone.string()}}));
  EXPECT_EQ(chat::chat_sessions().find(sid), std::nullopt);
}

TEST_F(ChatRunnerTest, CheckClaudeAuthAnswersWithTheVersionExitCode) {
  install_fake();
  EXPECT_EQ(client_->call_ok("check_claude_auth"), Json(true));
  // The fake takes the exit code of its version check from this file next to it. A failing check
  // is an answer of false, while a missing program is an error.
  testing::write_text(claude_path().parent_path() / "version-exit-code", "1");
  EXPECT_EQ(client_->call_ok("check_claude_auth"), Json(false));
}

// Without an AppDataDir there is no tool folder to build the agent's PATH from: nothing is started.
TEST(ChatRunnerSetup, WithoutAnAppDataDirTheTurnFailsWithProcessError) {
  testing::TempDir root;
  Settings settings = Settings::for_data_dir(root.path());
  // The settings are valid except for this one field, so the failure can come from nowhere else.
  settings.app_data_dir = std::unexpected(std::string("no home folder"));
  EventHub events;
  AppContext ctx(std::move(settings), events);
  const std::string sid = new_uuid_v4();
  // Calls the function directly, without a client, so the result arrives as a value and not as a
  // JSON reply.
  auto sent = chat::send_chat_message(ctx, {.session_id = sid, .message = "hi", .working_dir = root.path().string(),
                                            .is_first_turn = true});
  ASSERT_FALSE(sent.has_value());
  // The reason stored in the settings is carried on to the caller, after the prefix that names the
  // step that failed.
  EXPECT_EQ(sent.error(), ChatError::ProcessError("Failed to get app data dir: no home folder"));
  EXPECT_EQ(chat::chat_sessions().find(sid), std::nullopt);
}

}  // namespace
}  // namespace talven
