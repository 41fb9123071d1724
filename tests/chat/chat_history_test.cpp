/*
 * Checks how chat turns are stored as JSON lines and read back. The reader and the stream line
 * parser are tested directly on files and strings; the fixture tests run a fake agent through the
 * app's commands, from sending a message to loading, listing and deleting the record. A fixture
 * test writes the agent's script before it sends, and waits for the turn's `chat-done` event
 * before it loads the record, because a turn runs in the background after the send has been
 * answered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "commands/chat/history.hpp"
#include "commands/chat/history_recorder.hpp"
#include "commands/chat/runner.hpp"
#include "support/test_app.hpp"
#include "types/ids.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kFakeClaude = fs::path(TALVEN_SOURCE_DIR) / "tests" / "fakes" / "claude";

// Polls every 10 ms until the condition holds. The condition is checked before the deadline, so
// one that already holds returns at once, and even a timeout of zero gives it one try. A condition
// that blocks is not interrupted, so the call can last longer than `timeout`. The steady clock
// keeps the limit right when the system time changes.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout = 20s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Reduces the entries to their kinds, so that a whole record can be compared with one short list
// and a mismatch prints legibly.
std::vector<std::string> kinds(const std::vector<Json>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["kind"].get<std::string>());
  return out;
}

// A session file as the recorder writes it; `tail` is appended as it stands.
std::string good_file() {
  // Two finished turns with costs of 0.25 and 0.5. The agent's own output is JSON kept as a string
  // inside the `line` field, hence the doubled escaping. The text ends with a newline, so a tail
  // appended to it starts a line of its own.
  return R"({"kind":"session","session_id":"s","working_dir":"/w","at":"2026-12-15T10:00:00+00:00"}
{"kind":"user","text":"  Make the\tbutton   blue\nand bigger","at":"2026-12-15T10:00:01+00:00"}
{"kind":"line","line":"{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Done\"}]}}","at":"2026-12-15T10:00:02+00:00"}
{"kind":"line","line":"{\"type\":\"result\",\"result\":\"Done\",\"total_cost_usd\":0.25}","at":"2026-12-15T10:00:03+00:00"}
{"kind":"done","exit_code":0,"aborted":false,"at":"2026-12-15T10:00:04+00:00"}
{"kind":"user","text":"Again","at":"2026-12-15T10:05:00+00:00"}
{"kind":"line","line":"{\"type\":\"result\",\"result\":\"Ok\",\"total_cost_usd\":0.5}","at":"2026-12-15T10:05:01+00:00"}
{"kind":"done","exit_code":0,"aborted":false,"at":"2026-12-15T10:05:02+00:00"}
)";
}

// Reads each case twice, once in full and once as a summary, and requires the two results to
// agree. Damage may cost the damaged lines but not the good ones around them, so three of the four
// cases expect the same entries and the same cost.
TEST(ChatHistoryReader, ReadsGoodTruncatedAndCorruptFiles) {
  testing::TempDir dir;
  // `skipped` counts complete lines that could not be used, while `truncated` marks a last line
  // that was cut off; a cut line is not counted as skipped.
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> kinds;
    std::size_t skipped;
    bool truncated;
    double cost;
  };
  // The good file has eight lines but gives seven entries: the `session` line feeds the summary
  // and is not an entry itself.
  const std::vector<std::string> all = {"user", "line", "line", "done", "user", "line", "done"};
  // The damaged case skips four lines: `garbage`, the unknown kind `mystery`, a user line without
  // text, and `[1,2]`, which is JSON but not an object. The blank line between them is not
  // counted. `garbage` also stands before the session line, so the reader may not rely on that
  // line being the first.
  const Case cases[] = {
      {"good", good_file(), all, 0, false, 0.75},
      {"cut off in the last line", good_file() + R"({"kind":"line","line":"{\"type\":\"res)", all, 0, true, 0.75},
      {"damaged lines in between",
       "garbage\n" + good_file().insert(good_file().find("{\"kind\":\"user\",\"text\":\"Again"),
                                        "{\"kind\":\"mystery\",\"at\":\"x\"}\n{\"kind\":\"user\",\"at\":\"x\"}\n\n[1,2]\n"),
       all, 4, false, 0.75},
      {"an empty file", "", {}, 0, false, 0},
  };
  for (const auto& c : cases) {
    // The file gets a fresh UUID as its name because the summary's id is taken from there: the
    // session line inside says `s`, yet the id must equal the file's stem.
    const fs::path file = dir.path() / (new_uuid_v4() + ".jsonl");
    testing::write_text(file, c.text);
    auto record = chat::read_session_file(file);
    ASSERT_TRUE(record.has_value()) << c.name;
    EXPECT_EQ(kinds(record->entries), c.kinds) << c.name;
    EXPECT_EQ(record->skipped, c.skipped) << c.name;
    EXPECT_EQ(record->truncated, c.truncated) << c.name;
    EXPECT_DOUBLE_EQ(record->summary.total_cost_usd, c.cost) << c.name;
    EXPECT_EQ(record->summary.id, file.stem().string()) << c.name;
    // An empty file still gives a record, but it holds nothing from which a title, a folder or a
    // time could be checked.
    if (!c.kinds.empty()) {
      // The title comes from the first user message, `  Make the\tbutton   blue\nand bigger`: the
      // leading spaces go, the tab and the run of spaces become single spaces, and the text stops
      // at the line break.
      EXPECT_EQ(record->summary.title, "Make the button blue") << c.name;
      EXPECT_EQ(record->summary.working_dir, "/w") << c.name;
      EXPECT_EQ(record->summary.created_at, "2026-12-15T10:00:00+00:00") << c.name;
      // This is the time of the last complete line; in the truncated case the cut tail after it
      // changes nothing.
      EXPECT_EQ(record->summary.last_used_at, "2026-12-15T10:05:02+00:00") << c.name;
    }
    // Listing reads the same summary without keeping the entries.
    auto listed = chat::read_session_file(file, chat::SessionRead::SummaryOnly);
    ASSERT_TRUE(listed.has_value()) << c.name;
    EXPECT_TRUE(listed->entries.empty()) << c.name;
    // `has_message` is true as soon as there is one user entry. It must be right in summary mode
    // too, where there are no entries left to count.
    EXPECT_EQ(listed->has_message, std::ranges::count(c.kinds, std::string("user")) > 0) << c.name;
    EXPECT_EQ(record->has_message, listed->has_message) << c.name;
    EXPECT_EQ(listed->summary.title, record->summary.title) << c.name;
    EXPECT_DOUBLE_EQ(listed->summary.total_cost_usd, record->summary.total_cost_usd) << c.name;
    EXPECT_EQ(listed->summary.last_used_at, record->summary.last_used_at) << c.name;
    EXPECT_EQ(listed->skipped, record->skipped) << c.name;
    EXPECT_EQ(listed->truncated, record->truncated) << c.name;
  }
  // A missing file gives an empty optional, unlike an empty file, which gives an empty record.
  EXPECT_FALSE(chat::read_session_file(dir.path() / "missing.jsonl").has_value());
}

// Only a `type` key at the top level counts. The one inside `message` is passed over even though
// it comes first, and `{"no":"type"}` has the word as a value, not as a key. Escapes in the value
// are decoded, and a line without a type, or one that is not JSON, gives an empty string.
TEST(ChatHistoryRecorder, TellsTheTypeOfAStreamLine) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type":"assistant","message":{}})", "assistant"},
      {R"(  { "type" : "result", "x": 1})", "result"},
      {R"({"message":{"type":"inner"},"type":"user"})", "user"},
      {R"({"type":"as\"sistant"})", "as\"sistant"},
      {"not json", ""},
      {R"({"no":"type"})", ""},
  };
  for (const auto& [line, type] : cases) EXPECT_EQ(chat::stream_line_type(line), type) << line;
}

// Runs the app inside the test process, with the fake agent in its home folder and one project
// folder that the turns share.
class ChatHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = app_.connect();
    // A turn's PATH begins with this folder, so the fake is found ahead of a Claude Code installed
    // on the machine.
    fs::path claude = app_.home_dir() / ".local" / "bin" / "claude";
    fs::create_directories(claude.parent_path());
    fs::copy_file(kFakeClaude, claude, fs::copy_options::overwrite_existing);
    // Set explicitly, so the copy can be executed whatever mode the source file has.
    fs::permissions(claude, fs::perms::owner_all);
    project_dir_ = app_.data_dir() / "projects" / "shop";
    fs::create_directories(project_dir_);
  }
  // The reader count covers the whole process, and the fixture's members are destroyed after this
  // returns. Waiting here keeps a reader from using an app that is already gone.
  void TearDown() override { EXPECT_TRUE(eventually([] { return chat::running_readers() == 0; }, 30s)); }

  // The script stays in place for later turns as well, until a test writes another one.
  void script(const std::string& text) const { testing::write_text(project_dir_ / "turn.sh", text); }
  // Returns the raw reply. An `ok` in it means that the turn was started, not that it has ended.
  Json send(const std::string& sid, const std::string& message, bool first, const std::string& project_id) {
    return client_->call("send_chat_message", {{"sessionId", sid},
                                               {"message", message},
                                               {"workingDir", project_dir_.string()},
                                               {"isFirstTurn", first},
                                               {"projectId", project_id}});
  }

  // The app is declared before its client, so the client is destroyed first.
  testing::TestApp app_;
  std::unique_ptr<testing::IpcClient> client_;
  fs::path project_dir_;
  const std::string project_id_ = new_uuid_v4();
};

TEST_F(ChatHistoryTest, TurnsAreRecordedAsTheyStreamAndReopenWithEveryMessage) {
  const std::string sid = new_uuid_v4();
  // Three growing assistant lines: only the last one before the result can ever be shown.
  script(R"SH(
echo '{"type":"system","subtype":"init"}'
echo '{"type":"assistant","message":{"content":[{"type":"text","text":"He"}]}}'
echo '{"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]}}'
echo '{"type":"assistant","message":{"content":[{"type":"text","text":"Hello there"}]}}'
echo '{"type":"result","result":"Hello there","total_cost_usd":0.0123,"usage":{"input_tokens":3}}'
)SH");
  ASSERT_TRUE(send(sid, "First question\nwith details", true, project_id_).contains("ok"));
  ASSERT_TRUE(client_->wait_event("chat-done-" + sid).has_value());
  ASSERT_TRUE(send(sid, "Second", false, project_id_).contains("ok"));
  // The client keeps the events it has received, so the first turn's end is still counted here;
  // waiting for a count of 1 would return at once.
  ASSERT_TRUE(client_->wait_event_count("chat-done-" + sid, 2));

  Json record = client_->call_ok("load_chat_session", {{"projectId", project_id_}, {"sessionId", sid}});
  // Flattens each entry to `kind:detail`, where the detail is the user's text, the first 40
  // characters of an output line, or the aborted flag of a `done` entry.
  std::vector<std::string> got;
  for (const auto& e : record["entries"]) {
    got.push_back(e["kind"].get<std::string>() + ":" +
                  (e.contains("text") ? e["text"].get<std::string>() : e.contains("line") ? e["line"].get<std::string>().substr(0, 40) : dump_compact(e["aborted"])));
  }
  const std::vector<std::string> turn = {
      R"(line:{"type":"system","subtype":"init"})",
      R"(line:{"type":"assistant","message":{"content")",
      R"(line:{"type":"result","result":"Hello there",)",
      "done:false",
  };
  std::vector<std::string> expected = {"user:First question\nwith details"};
  expected.insert(expected.end(), turn.begin(), turn.end());
  expected.push_back("user:Second");
  expected.insert(expected.end(), turn.begin(), turn.end());
  EXPECT_EQ(got, expected);
  // Entry 2 is the assistant line that was kept, after the user and system entries. Its first 40
  // characters end before the text, so the whole entry is searched to show that the longest
  // version survived, not `He` or `Hello`.
  EXPECT_NE(dump_compact(record["entries"][2]).find("Hello there"), std::string::npos);
  EXPECT_EQ(record["session"]["working_dir"], project_dir_.string());

  Json list = client_->call_ok("list_chat_sessions", {{"projectId", project_id_}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], sid);
  EXPECT_EQ(list[0]["title"], "First question");
  // Both turns ran the same script, so the cost is 2 × 0.0123.
  EXPECT_DOUBLE_EQ(list[0]["total_cost_usd"].get<double>(), 0.0246);
}

TEST_F(ChatHistoryTest, AnAbortedTurnIsRecordedAsAborted) {
  const std::string sid = new_uuid_v4();
  script("echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Working\"}]}}'\nsleep 300\n");
  ASSERT_TRUE(send(sid, "Long job", true, project_id_).contains("ok"));
  // Wait for the first output line, so that the abort hits a running turn which already has a line
  // to record. The script then sleeps for 300 seconds and cannot end on its own in the meantime.
  ASSERT_TRUE(client_->wait_event("chat-event-" + sid).has_value());
  client_->call_ok("abort_chat", {{"sessionId", sid}});
  ASSERT_TRUE(client_->wait_event("chat-done-" + sid).has_value());
  Json record = client_->call_ok("load_chat_session", {{"projectId", project_id_}, {"sessionId", sid}});
  // The user's message, the one assistant line and the `done` entry.
  ASSERT_EQ(record["entries"].size(), 3u);
  EXPECT_EQ(record["entries"][2]["kind"], "done");
  EXPECT_EQ(record["entries"][2]["aborted"], true);
}

TEST_F(ChatHistoryTest, IdsThatAreNotUuidsNeverBecomePaths) {
  const std::string sid = new_uuid_v4();
  script("echo '{\"type\":\"result\",\"result\":\"ok\"}'\n");
  // The turn still runs; only its record is refused.
  ASSERT_TRUE(send(sid, "hi", true, "../../escape").contains("ok"));
  ASSERT_TRUE(client_->wait_event("chat-done-" + sid).has_value());
  EXPECT_FALSE(fs::exists(app_.data_dir() / "escape"));
  // This is the only turn in the test's data folder, so a refused record leaves not even the
  // common chats folder behind.
  EXPECT_FALSE(fs::exists(app_.data_dir() / "chats"));
  // A malformed project id, a malformed session id and a well-formed id that nobody used get the
  // same answer, NotFound.
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"list_chat_sessions", {{"projectId", "../x"}}},
           {"load_chat_session", {{"projectId", project_id_}, {"sessionId", "../../projects"}}},
           {"load_chat_session", {{"projectId", project_id_}, {"sessionId", new_uuid_v4()}}},
       }) {
    EXPECT_EQ(client_->call_error(cmd, args)["type"], "NotFound") << cmd << dump_compact(args);
  }
  // Listing is different: a well-formed project id without chats gives an empty list, not an
  // error.
  EXPECT_EQ(client_->call_ok("list_chat_sessions", {{"projectId", new_uuid_v4()}}), Json::array());
}

TEST_F(ChatHistoryTest, DeletingAProjectDeletesItsChats) {
  const std::string sid = new_uuid_v4();
  script("echo '{\"type\":\"result\",\"result\":\"ok\"}'\n");
  ASSERT_TRUE(send(sid, "hi", true, project_id_).contains("ok"));
  ASSERT_TRUE(client_->wait_event("chat-done-" + sid).has_value());
  // A second project with a chat of its own shows that the deletion stays within the first one.
  const std::string other = new_uuid_v4();
  ASSERT_TRUE(send(new_uuid_v4(), "other project", true, other).contains("ok"));
  // The id of this session was not kept, so there is no event name to wait for; the test polls the
  // list until the chat appears.
  ASSERT_TRUE(eventually([&] { return client_->call_ok("list_chat_sessions", {{"projectId", other}}).size() == 1; }));
  // The turns merely passed project ids along and registered no project. This file gives
  // `delete_project` an entry with the matching id to work on.
  testing::write_text(app_.data_dir() / "projects.json",
                      dump_pretty(Json{{"projects", Json::array({Json{{"id", project_id_},
                                                                        {"name", "Shop"},
                                                                        {"slug", "shop"},
                                                                        {"path", project_dir_.string()},
                                                                        {"port", 1},
                                                                        {"template", "claude"},
                                                                        {"go_server_pid", nullptr},
                                                                        {"created_at", "2026-01-02T03:04:05+00:00"}}})},
                                       {"next_port", 2}}));
  ASSERT_EQ(client_->call_ok("list_chat_sessions", {{"projectId", project_id_}}).size(), 1u);
  client_->call_ok("delete_project", {{"id", project_id_}});
  EXPECT_FALSE(fs::exists(app_.data_dir() / "chats" / project_id_));
  EXPECT_EQ(client_->call_ok("list_chat_sessions", {{"projectId", project_id_}}), Json::array());
  EXPECT_EQ(client_->call_ok("list_chat_sessions", {{"projectId", other}}).size(), 1u);
}

}  // namespace
}  // namespace talven
