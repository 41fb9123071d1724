// Checkpoints with real git in a project made by create_project: a chat turn of the fake agent, an agent
// in the terminal going quiet, restore and its undo, the files a restore keeps, and restores that meet a
// running turn or each other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "commands/checkpoints/checkpoints.hpp"
#include "commands/checkpoints/terminal_watch.hpp"
#include "commands/chat/runner.hpp"
#include "projects/project_helpers.hpp"
#include "support/fake_apps.hpp"
#include "support/serve_process.hpp"
#include "support/wait.hpp"
#include "types/ids.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::read_text;
using testing::write_text;

// Only the repository's own configuration counts, never the machine's.
[[maybe_unused]] const bool kGitAlone = (::setenv("GIT_CONFIG_NOSYSTEM", "1", 1), true);

// Files the fake agent and these tests leave in the project, kept out of its checkpoints.
constexpr const char* kTestIgnores = "\nargv.bin\nenv.txt\npid.txt\nturn.sh\nstarted\nrelease.fifo\n";

// Runs the real git on `dir` and returns what it printed. The identity is passed with -c, so a
// commit made here needs no user settings and writes none into the repository, and its author Test
// stays distinct from that of a checkpoint. A nonzero exit code fails the test but doesn't stop
// it: the output still goes back to the caller.
std::string git(const fs::path& dir, const std::vector<std::string>& a) {
  std::vector<std::string> argv{"/usr/bin/git", "-c", "user.name=Test", "-c", "user.email=test@projects.test", "-C",
                                dir.string()};
  argv.insert(argv.end(), a.begin(), a.end());
  auto r = testing::run_program(argv);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return r.output;
}

// Git ends a printed hash with a newline; this drops it before two rev-parse results are compared.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Each test gets its own application, connected client and project. The tests go partly through
// client commands and partly through direct calls into checkpoints, and both work on the same
// directory, `dir_`.
class CheckpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Terminals of this test process count as quiet after a tenth of a second.
    ::setenv("TALVEN_CHECKPOINT_QUIET_MS", "100", 1);
    resources_ = testing::make_template(tmp_);
    app_ = std::make_unique<testing::TestApp>([&](Settings& s) {
      s.resource_dir = resources_;
      s.git_email = testing::kTestGitEmail;
    });
    client_ = app_->connect();
    testing::seed_registry_with_free_port(app_->data_dir());
    project_ = client_->call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
    dir_ = project_["path"].get<std::string>();
    write_text(dir_ / ".gitignore", read_text(dir_ / ".gitignore") + kTestIgnores);
    // Every test therefore starts with two entries in its timeline: the creation commit and this
    // one. The tests' counts and indexes build on that, so another commit in SetUp would shift
    // them all. With -a only tracked files are staged, which is enough because .gitignore is
    // already in the creation commit.
    git(dir_, {"commit", "-q", "-am", "Ignore the test's files"});
    // A hook of the repository would run on every commit made there; checkpoints must not run it.
    for (const char* hook : {"pre-commit", "commit-msg", "post-commit"}) {
      // The hooks are written after the commit above, which would otherwise run them and leave
      // hook-ran.db behind. Later uses of git() only read the repository, so if the file turns up,
      // a checkpoint or a restore has run a hook.
      write_text(dir_ / ".git" / "hooks" / hook, "#!/bin/sh\ntouch \"$(git rev-parse --show-toplevel)/hook-ran.db\"\n");
      fs::permissions(dir_ / ".git" / "hooks" / hook, fs::perms::owner_all);
    }
  }
  void TearDown() override { EXPECT_TRUE(eventually([] { return chat::running_readers() == 0; }, 30s)); }

  // The id comes from the reply to create_project, so this works only once SetUp has run that far.
  std::string id() const { return project_["id"].get<std::string>(); }
  Json list() { return client_->call_ok("list_checkpoints", {{"projectId", id()}}); }
  Json restore(const std::string& checkpoint) {
    return client_->call_ok("restore_checkpoint", {{"projectId", id()}, {"checkpointId", checkpoint}});
  }
  // A checkpoint as an agent turn would leave it.
  std::string commit_turn(const std::string& request) {
    // The result has two layers: the outer one holds an error when the commit failed, the inner
    // one is empty when there was nothing to commit. Both fail the test here and give an empty
    // string; otherwise the double dereference yields the new checkpoint's id.
    auto made = checkpoints::commit_turn(dir_, testing::kTestGitEmail, request);
    EXPECT_TRUE(made && *made) << (made ? "nothing to commit" : made.error());
    return made && *made ? **made : std::string();
  }
  std::string status() { return git(dir_, {"status", "--porcelain"}); }
  std::string routes() { return read_text(dir_ / "routes.go"); }
  // Replaces the greeting between the quotes of the first "message" entry in routes.go. The
  // searched text `"message": "` is 12 characters long, so `at + 12` is the first character of the
  // greeting and the next quote ends it. A greeting that itself contains a quote would make the
  // following edit stop too early.
  void edit_routes(const std::string& greeting) {
    std::string text = routes();
    auto at = text.find("\"message\": \"");
    ASSERT_NE(at, std::string::npos);
    auto end = text.find('"', at + 12);
    write_text(dir_ / "routes.go", text.substr(0, at + 12) + greeting + text.substr(end));
  }
  // Every call claims to be the first turn, so each needs a session id of its own. The call
  // returns null once the turn is accepted, not when it has ended; the end comes as the event
  // chat-done- followed by the session id, which callers must wait for before they look at the
  // results.
  Json send_turn(const std::string& session, const std::string& message) {
    return client_->call_ok("send_chat_message", {{"sessionId", session},
                                               {"message", message},
                                               {"workingDir", dir_.string()},
                                               {"isFirstTurn", true},
                                               {"projectId", id()}});
  }

  // Members are destroyed in reverse order, so the client goes before the application, and the
  // application before the temporary directory it works in. Keep `tmp_` first.
  testing::TempDir tmp_;
  fs::path resources_;
  std::unique_ptr<testing::TestApp> app_;
  std::unique_ptr<testing::IpcClient> client_;
  Json project_;
  fs::path dir_;
};

TEST_F(CheckpointsTest, ChatTurnEndsWithACheckpointOfItsChangesBeforeDone) {
  testing::install_fake_claude(app_->home_dir());
  // The fake agent's turn: it changes one line of routes.go, adds extra.go and prints a result
  // line. turn.sh itself is in kTestIgnores, so it doesn't count as a change.
  write_text(dir_ / "turn.sh", R"SH(
sed -i 's/Hello from Go!/Hello from a checkpoint!/' routes.go
printf 'package main\n\nconst extra = 1\n' > extra.go
printf '{"type":"result","subtype":"success","result":"done"}\n'
)SH");
  const std::string session = new_uuid_v4();
  ASSERT_EQ(send_turn(session, "  Make the\n greeting   friendlier  "), Json(nullptr));
  ASSERT_TRUE(client_->wait_event("chat-done-" + session, 30s));

  // Listed as soon as the turn is reported done.
  Json all = list();
  ASSERT_EQ(all.size(), 3u) << all.dump();
  // Runs of spaces and newlines in the message become single spaces, and those at the ends are
  // dropped.
  EXPECT_EQ(all[0]["message"], "Make the greeting friendlier");
  EXPECT_EQ(all[0]["kind"], "turn");
  EXPECT_EQ(all[0]["files_changed"], 2);
  // One new line in routes.go plus the three of extra.go, where the blank line counts too; the
  // single deletion is the old greeting.
  EXPECT_EQ(all[0]["insertions"], 4);
  EXPECT_EQ(all[0]["deletions"], 1);
  EXPECT_TRUE(all[0]["created_at"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(all[2]["message"], "Initial talven template");
  EXPECT_EQ(all[2]["kind"], "creation");
  EXPECT_EQ(all[1]["kind"], "commit");
  EXPECT_EQ(status(), "");
  // Prints author and committer, as git keeps them apart and a checkpoint must set both.
  EXPECT_EQ(git(dir_, {"log", "-1", "--format=%an <%ae>|%cn <%ce>"}),
            "talven <builder@projects.test>|talven <builder@projects.test>\n");
  EXPECT_FALSE(fs::exists(dir_ / "hook-ran.db"));

  Json diff = client_->call_ok("checkpoint_diff", {{"projectId", id()}, {"checkpointId", all[0]["id"]}});
  EXPECT_EQ(diff["id"], all[0]["id"]);
  EXPECT_EQ(diff["truncated"], false);
  const std::string text = diff["diff"].get<std::string>();
  EXPECT_NE(text.find("-\t\t\"message\": \"Hello from Go!\","), std::string::npos) << text;
  EXPECT_NE(text.find("+\t\t\"message\": \"Hello from a checkpoint!\","), std::string::npos) << text;
  EXPECT_NE(text.find("+++ b/extra.go"), std::string::npos) << text;

  // A turn that changes nothing leaves no checkpoint.
  write_text(dir_ / "turn.sh", "printf '{\"type\":\"result\",\"result\":\"nothing\"}\\n'\n");
  const std::string again = new_uuid_v4();
  ASSERT_EQ(send_turn(again, "Just look around"), Json(nullptr));
  ASSERT_TRUE(client_->wait_event("chat-done-" + again, 30s));
  // Rewriting turn.sh is no change either, since git ignores it, so the count stays at creation,
  // ignore commit and first turn.
  EXPECT_EQ(list().size(), 3u);
}

TEST_F(CheckpointsTest, TerminalAgentGoingQuietCommitsTheChangesUnderTheTypedRequest) {
  const std::string pty = client_->call_ok("create_pty", {{"projectId", id()},
                                                          {"projectPath", dir_.string()},
                                                          {"rows", 24},
                                                          {"cols", 80}});
  // Sends the text as an array of byte values, as a keyboard would deliver it. The loop variable
  // is unsigned so that no byte above 0x7f turns into a negative number.
  auto type = [&](const std::string& text) {
    Json bytes = Json::array();
    for (unsigned char c : text) bytes.push_back(c);
    client_->call_ok("write_pty", {{"ptyId", pty}, {"data", bytes}});
  };
  // The line the application types to start the agent names no request; the user's next line does.
  type("export X=\"$__TALVEN_PATH\"; true\r");
  // Two deletes (0x7f) take "fi" away again, the cursor-left sequence ESC [ D is left out of the
  // recorded request, and "file" completes it: "write the file". The shell does move its cursor,
  // but that part of the line is a shell comment, so the command still just creates made.txt.
  type("echo made > made.txt # write the fi\x7f\x7f\x1b[Dfile\r");
  ASSERT_TRUE(eventually([&] { return list().size() == 3; }, 30s)) << list().dump();
  Json all = list();
  EXPECT_EQ(all[0]["message"], "echo made > made.txt # write the file");
  EXPECT_EQ(all[0]["files_changed"], 1);
  EXPECT_EQ(read_text(dir_ / "made.txt"), "made\n");
  // An empty format leaves only the file names, so this shows that the checkpoint holds made.txt
  // and nothing else.
  EXPECT_EQ(git(dir_, {"show", "--format=", "--name-only", "HEAD"}), "made.txt\n");
  client_->call_ok("close_pty", {{"ptyId", pty}});
}

TEST_F(CheckpointsTest, RestoreBringsBackAnEarlierStateAndItsUndoTheLaterOneKeepingKeptFiles) {
  const std::string template_routes = routes();
  // Three kinds of entry: a comment line, a plain file name and a directory anchored at the
  // project's root.
  write_text(dir_ / ".talvenkeep", "# mine\nnotes.txt\n/assets/\n");
  write_text(dir_ / "notes.txt", "n1");
  write_text(dir_ / "assets" / "logo.svg", "<svg>1</svg>");
  write_text(dir_ / "data" / "items.json", "[1]");
  edit_routes("first");
  const std::string first = commit_turn("First version");
  const std::string first_routes = routes();

  // From here on each file differs from the first version, so the restore has to choose between
  // old and new content for every one of them.
  edit_routes("second");
  write_text(dir_ / "extra.go", "package main\n");
  write_text(dir_ / "notes.txt", "n2");
  write_text(dir_ / "assets" / "logo.svg", "<svg>2</svg>");
  write_text(dir_ / "data" / "items.json", "[1,2]");
  write_text(dir_ / "local.db", "rows");
  write_text(dir_ / ".talvenkeep", "# mine\nnotes.txt\n/assets/\nsub/\n");
  const std::string second = commit_turn("Second version");
  const std::string second_routes = routes();
  write_text(dir_ / "scratch.txt", "not committed yet");

  Json restored = restore(first);
  // ASSERT rather than EXPECT, because the lines below read fields of the checkpoint.
  ASSERT_TRUE(restored.contains("checkpoint")) << restored.dump();
  EXPECT_EQ(restored["server_pid"], Json(nullptr));
  const Json made = restored["checkpoint"];
  EXPECT_EQ(made["kind"], "restore");
  EXPECT_EQ(made["restored_from"], first);
  EXPECT_EQ(made["message"], "Restore: First version");
  EXPECT_EQ(routes(), first_routes);
  // extra.go came with the second version and scratch.txt was never in the first, so both must go.
  // Nothing is lost: the restore commits the uncommitted work before it touches the files.
  EXPECT_FALSE(fs::exists(dir_ / "extra.go"));
  EXPECT_FALSE(fs::exists(dir_ / "scratch.txt"));
  // Kept: listed in .talvenkeep (which keeps its newer self), the app's data and database, never the repository.
  EXPECT_EQ(read_text(dir_ / "notes.txt"), "n2");
  EXPECT_EQ(read_text(dir_ / "assets" / "logo.svg"), "<svg>2</svg>");
  EXPECT_EQ(read_text(dir_ / "data" / "items.json"), "[1,2]");
  EXPECT_EQ(read_text(dir_ / "local.db"), "rows");
  EXPECT_EQ(read_text(dir_ / ".talvenkeep"), "# mine\nnotes.txt\n/assets/\nsub/\n");
  EXPECT_EQ(status(), "");
  EXPECT_FALSE(fs::exists(dir_ / "hook-ran.db"));

  // The timeline: the restore, the uncommitted work saved before it, both versions, the creation last.
  Json all = list();
  // A restore adds to the history and rewrites none of it. Newest first: restore, saved changes,
  // second, first, the ignore commit of SetUp, creation. Ids taken from this list therefore stay
  // valid for the restores further down.
  ASSERT_EQ(all.size(), 6u) << all.dump();
  EXPECT_EQ(all[0]["id"], made["id"]);
  EXPECT_EQ(all[1]["message"], "Changes before restore");
  EXPECT_EQ(all[2]["id"], second);
  EXPECT_EQ(all[3]["id"], first);
  EXPECT_EQ(all[5]["kind"], "creation");

  // Undo: back to the checkpoint before the restore.
  Json undone = restore(all[1]["id"].get<std::string>());
  ASSERT_TRUE(undone.contains("checkpoint")) << undone.dump();
  EXPECT_EQ(undone["checkpoint"]["restored_from"], all[1]["id"]);
  // The saved checkpoint was made on top of the second version, so going back to it brings that
  // version's files and scratch.txt together.
  EXPECT_EQ(routes(), second_routes);
  EXPECT_EQ(read_text(dir_ / "extra.go"), "package main\n");
  EXPECT_EQ(read_text(dir_ / "scratch.txt"), "not committed yet");
  EXPECT_EQ(status(), "");

  // Back to the template itself; then restoring the state the project is in changes nothing.
  Json to_start = restore(all[5]["id"].get<std::string>());
  EXPECT_EQ(routes(), template_routes);
  // The creation commit is older than the keep list written above, yet notes.txt survives: the
  // list that counts is the one in the project now, not the one in the state restored.
  EXPECT_EQ(read_text(dir_ / "notes.txt"), "n2");
  Json same = restore(to_start["checkpoint"]["id"].get<std::string>());
  EXPECT_EQ(same["checkpoint"], Json(nullptr)) << same.dump();
}

TEST_F(CheckpointsTest, RestoreRejectsIdsThatAreNoCheckpointOfTheProject) {
  struct Case {
    std::string project;
    std::string checkpoint;
    std::string type;
    std::string message;
  };
  const std::string missing = new_uuid_v4();
  // The first two ids fail by their form, one an option for git and the other a revision
  // expression. The third is well formed and fails only when it is looked up. The last one is well
  // formed too, so its error can only be about the project.
  for (const auto& c : std::vector<Case>{
           {id(), "--output=/tmp/x", "ValidationError", "Invalid checkpoint id: --output=/tmp/x"},
           {id(), "HEAD~1", "ValidationError", "Invalid checkpoint id: HEAD~1"},
           {id(), "0123456789abcdef", "NotFound", "Checkpoint 0123456789abcdef not found"},
           {missing, "abcdef12", "NotFound", "Project " + missing + " not found"},
       }) {
    for (const char* cmd : {"restore_checkpoint", "checkpoint_diff"}) {
      Json e = client_->call_error(cmd, {{"projectId", c.project}, {"checkpointId", c.checkpoint}});
      EXPECT_EQ(e, (Json{{"type", c.type}, {"message", c.message}})) << cmd;
    }
  }
}

TEST_F(CheckpointsTest, RestoreWaitsForNoTurnAndRestoresTakeTurns) {
  testing::install_fake_claude(app_->home_dir());
  edit_routes("first");
  const std::string first = commit_turn("First");
  edit_routes("second");
  const std::string second = commit_turn("Second");

  // A turn holds the project until the test lets it go through the fifo.
  ASSERT_EQ(::mkfifo((dir_ / "release.fifo").c_str(), 0600), 0);
  // Opening a fifo for reading blocks until someone opens it for writing, so the script stands
  // still after `touch started` until the test writes to it. Both files are in kTestIgnores and
  // stay out of the checkpoint.
  write_text(dir_ / "turn.sh", R"SH(
touch started
read go < release.fifo
echo "// third" >> routes.go
printf '{"type":"result","result":"ok"}\n'
)SH");
  const std::string session = new_uuid_v4();
  ASSERT_EQ(send_turn(session, "Third"), Json(nullptr));
  // Without this wait the restore could arrive before the script is running, and the refusal below
  // would prove less.
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "started"); }, 30s));
  Json refused = client_->call_error("restore_checkpoint", {{"projectId", id()}, {"checkpointId", first}});
  EXPECT_EQ(refused["type"], "ProcessError") << refused.dump();
  // The refused restore has left the files alone: routes.go doesn't carry the first version's
  // greeting.
  EXPECT_EQ(routes().find("first"), std::string::npos);
  { std::ofstream(dir_ / "release.fifo") << "go\n"; }
  ASSERT_TRUE(client_->wait_event("chat-done-" + session, 30s));
  EXPECT_EQ(list()[0]["message"], "Third");

  // Two restores at once: both succeed, one after the other, and leave a consistent project.
  std::expected<RestoreResult, ProjectError> a = std::unexpected(ProjectError::IoError("not run"));
  // Both start as errors, so a result that was never assigned can't pass for a success.
  std::expected<RestoreResult, ProjectError> b = a;
  std::thread ta([&] { a = checkpoints::restore_checkpoint(app_->ctx(), id(), first); });
  std::thread tb([&] { b = checkpoints::restore_checkpoint(app_->ctx(), id(), second); });
  // Both joins come before the first ASSERT: an early return with a joinable std::thread would end
  // the whole test program. They also make the threads' writes to `a` and `b` visible here.
  ta.join();
  tb.join();
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(status(), "");
  Json head = list()[0];
  EXPECT_EQ(head["kind"], "restore");
  // Either restore may have run last. The first, second and third states all differ, so the later
  // one has something to change in either order and its checkpoint is at the top.
  const std::string target = head["restored_from"].get<std::string>();
  EXPECT_TRUE(target == first || target == second) << target;
  // A tree hash covers names, modes and contents but not message or parents, so equal hashes mean
  // exactly the target's files and no mixture of the two restores.
  EXPECT_EQ(trimmed(git(dir_, {"rev-parse", "HEAD^{tree}"})), trimmed(git(dir_, {"rev-parse", target + "^{tree}"})));
}

TEST(CheckpointText, SubjectsAndTypedLines) {
  const std::string long_request(100, 'x');
  // A subject has at most 72 characters, counted as characters and not as bytes. 100 x become 71 x
  // and the ellipsis. 70 x, a space and four more make 75: the cut after 71 ends on the space,
  // which is dropped before the ellipsis. 69 x and four more make 73, so é and € still fit and
  // neither is split.
  const std::vector<std::pair<std::string, std::string>> subjects{
      {"  Add a\n\tlogin   page ", "Add a login page"},
      {long_request, std::string(71, 'x') + "…"},
      {std::string(70, 'x') + " é€漢字", std::string(70, 'x') + "…"},
      {std::string(69, 'x') + "é€漢字", std::string(69, 'x') + "é€…"},
      {"", ""},
  };
  for (const auto& [in, out] : subjects) EXPECT_EQ(checkpoints::checkpoint_subject(in), out) << in;

  // A line counts once CR or LF ends it; until then the result is empty, as it is for blank lines.
  // Delete removes a whole character, so one 0x7f takes both bytes of é. Cursor keys are skipped
  // in both forms, ESC [ and ESC O, and Ctrl-C (0x03) discards what was typed before it. Some
  // literals are split because C++ would read a following c or e as part of the hex escape.
  const std::vector<std::pair<std::string, std::string>> lines{
      {"make it blue\r", "make it blue"},
      {"ab\x7f" "c\n", "ac"},
      {"\x1b[A\x1bOBhello\r", "hello"},
      {"no end yet", ""},
      {"gone\x03kept\r", "kept"},
      {"é\x7f" "e\r", "e"},
      {"   \r", ""},
  };
  for (const auto& [in, out] : lines) {
    // A new object for each case, so that an unfinished line such as "no end yet" can't run into
    // the next one.
    checkpoints::TypedLine typed;
    const std::string bytes = in;
    EXPECT_EQ(typed.feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), out) << in;
  }
}

}  // namespace
}  // namespace talven
