#include "commands/chat/runner.hpp"

#include <array>
#include <filesystem>
#include <atomic>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/chat/history_recorder.hpp"
#include "commands/checkpoints/checkpoints.hpp"
#include "commands/checkpoints/gate.hpp"
#include "commands/checkpoints/git_run.hpp"
#include "commands/chat/lines.hpp"
#include "commands/chat/registry.hpp"
#include "commands/chat/turn.hpp"
#include "commands/setup/tool_env.hpp"
#include "commands/projects/store.hpp"
#include "commands/setup/tool_paths.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/chat.hpp"
#include "utils/platform/process.hpp"
#include "utils/text/line_splitter.hpp"
#include "utils/text/utf8.hpp"

namespace talven::chat {

namespace {

constexpr std::size_t kReadBufferBytes = 8192;

std::atomic<std::size_t> g_running_readers{0};

// Counts a reader thread for running_readers() from its start to its very end.
class ReaderCount {
 public:
  ReaderCount() { ++g_running_readers; }
  ~ReaderCount() { --g_running_readers; }
  ReaderCount(const ReaderCount&) = delete;
  ReaderCount& operator=(const ReaderCount&) = delete;
};

// Reads one stream to its end (or a read error) and emits every non-blank line under `event`. Invalid
// UTF-8 is replaced rather than ending the stream: one bad byte must not cost the rest of the turn.
void stream_lines(platform::PipeReader& pipe, EventHub& events, const std::string& event,
                  const std::string& session_id, TurnRecorder* recorder = nullptr) {
  const text::LineSplitter::OnLine on_line = [&](std::string line) {
    if (is_blank(line)) return;
    auto text = text::utf8_lossy(line);
    if (recorder) recorder->line(text);
    events.emit(event, to_json(ChatLinePayload{session_id, std::move(text)}));
  };
  text::LineSplitter splitter;
  std::array<char, kReadBufferBytes> buffer{};
  for (;;) {
    auto n = pipe.read(std::span<char>(buffer));
    if (!n || *n == 0) break;
    splitter.feed(std::string_view(buffer.data(), *n), on_line);
  }
  splitter.finish(on_line);
}

// The turn's record in the project's chat history, with the user's message: the agent has it now. A
// turn without a project, or whose record cannot be opened, still runs.
std::shared_ptr<TurnRecorder> open_recorder(const AppContext& ctx, const ChatTurn& turn) {
  if (turn.project_id.empty()) return nullptr;
  auto recorder = TurnRecorder::open(ctx, turn.project_id, turn.session_id, turn.working_dir);
  if (!recorder) {
    logging::get(log_target::kChat).warn("Chat session {} is not recorded: {}", turn.session_id, recorder.error().message);
    return nullptr;
  }
  (*recorder)->user(turn.message);
  return std::shared_ptr<TurnRecorder>(std::move(*recorder));
}

// Where the turn's changes are committed as a checkpoint when it ends: the folder of the turn's project,
// when the turn runs there and the folder is a repository of its own.
struct TurnCheckpoint {
  std::filesystem::path dir;
  std::string email;
  std::string request;
  std::shared_ptr<checkpoints::TurnMark> mark;  // the turn counts as running in the project until reset
};

std::optional<TurnCheckpoint> turn_checkpoint(const AppContext& ctx, const ChatTurn& turn) {
  if (turn.project_id.empty()) return std::nullopt;
  auto file = projects::load_projects_file(ctx);
  if (!file) return std::nullopt;
  const Project* project = projects::find_project(*file, turn.project_id);
  if (!project) return std::nullopt;
  const std::filesystem::path dir(project->path);
  std::error_code ec;
  if (!std::filesystem::equivalent(dir, turn.working_dir, ec) || !checkpoints::is_repository(dir)) return std::nullopt;
  // Waits for a restore of the project in progress: the agent starts on the restored files.
  auto mark = std::make_shared<checkpoints::TurnMark>(checkpoints::gate_for(dir));
  return TurnCheckpoint{dir, ctx.settings().git_email, turn.message, std::move(mark)};
}

}  // namespace

std::expected<void, ChatError> send_chat_message(AppContext& ctx, const ChatTurn& turn) {
  auto roots = setup::tool_roots(ctx);
  if (!roots) return std::unexpected(ChatError::ProcessError(roots.error()));
  // A start failure names only the system's reason, which for a missing working folder reads like a
  // missing program: say which folder is missing instead of reporting Claude Code as not installed.
  std::error_code dir_error;
  if (!std::filesystem::is_directory(turn.working_dir, dir_error)) {
    return std::unexpected(ChatError::NotFound("Working directory not found: " + turn.working_dir));
  }

  auto checkpoint = turn_checkpoint(ctx, turn);

  platform::SpawnOptions options;
  options.program = setup::claude_command(*roots);
  options.args = chat_turn_args(turn.message, turn.session_id, turn.is_first_turn);
  options.env = setup::chat_env(*roots);
  options.cwd = turn.working_dir;
  // Print mode reads a prompt from standard input when that is not a terminal; an empty one keeps a turn
  // from waiting on (or consuming) whatever input the application itself was started with.
  options.in = platform::Stdio::null();
  options.out = platform::Stdio::pipe();
  options.err = platform::Stdio::pipe();
  // In the cleanup job like every long-lived child: a turn (and whatever the agent started) ends with the
  // application even when it crashes, instead of editing the project on its own.
  options.assign_to_job = true;
  auto child = platform::spawn(options);
  if (!child) {
    logging::get(log_target::kChat).error("Failed to spawn claude for session {}: {}", turn.session_id,
                                          child.error().reason);
    return std::unexpected(ChatError::NotInstalled("Failed to spawn claude: " + child.error().reason));
  }

  const std::uint32_t pid = child->pid();
  auto process = std::make_shared<platform::Child>(std::move(*child));
  chat_sessions().insert(turn.session_id, pid, process);
  std::shared_ptr<TurnRecorder> recorder = open_recorder(ctx, turn);

  auto reader = [child = process, names = chat_event_names(turn.session_id),
                 session_id = turn.session_id, pid, &events = ctx.events(), recorder, checkpoint,
                 count = std::make_shared<ReaderCount>()]() mutable {
    // Standard error on a thread of its own, not waited for: its lines may still arrive after "chat-done".
    if (auto err = child->take_stderr()) {
      try {
        std::thread([err = std::make_shared<platform::PipeReader>(std::move(*err)), event = names.error, session_id,
                     &events, count = std::make_shared<ReaderCount>()] {
          stream_lines(*err, events, event, session_id);
        }).detach();
      } catch (const std::system_error& e) {
        logging::get(log_target::kChat).error("Failed to start the error reader of chat session {}: {}", session_id,
                                              e.what());
      }
    }
    if (auto out = child->take_stdout()) {
      stream_lines(*out, events, names.event, session_id, recorder.get());
    }  // closed here, before waiting
    auto status = child->wait();
    int exit_code = status ? status->code_or_minus_one() : -1;
    // Before "chat-done": a page that hears of the turn's end finds its checkpoint already listed.
    if (checkpoint) {
      if (auto made = checkpoints::commit_turn(checkpoint->dir, checkpoint->email, checkpoint->request); !made) {
        logging::get(log_target::kChat).warn("Checkpoint after chat session {} failed: {}", session_id, made.error());
      }
      checkpoint->mark.reset();
    }
    // Only this turn's own entry: after an abort the session may already run a newer turn. An entry
    // already gone means the turn was aborted.
    const bool owned = chat_sessions().remove_if_owned(session_id, pid);
    if (recorder) recorder->done(exit_code, !owned);
    events.emit(names.done, to_json(ChatDonePayload{session_id, exit_code}));
  };
  try {
    std::thread(std::move(reader)).detach();
  } catch (const std::system_error& e) {
    // Nobody would read the turn's output or report its end: undo it.
    chat_sessions().remove_if_owned(turn.session_id, pid);
    process->kill_tree();
    return std::unexpected(ChatError::ProcessError(std::string("Failed to start the chat output reader: ") + e.what()));
  }
  return {};
}

void abort_chat(const std::string& session_id) {
  // The entry leaves the registry first, so the turn is ended exactly once; the kill goes through the
  // process, which is not reaped while it runs, so it can never reach a process that reused the id.
  auto turn = chat_sessions().take(session_id);
  if (!turn) return;
  logging::get(log_target::kChat).info("Aborting chat session {} (pid {})", session_id, turn->pid);
  if (turn->process) turn->process->kill_tree();
}

void end_all_turns() {
  for (auto& turn : chat_sessions().take_all()) {
    logging::get(log_target::kChat).info("Killing chat session {} (pid {})", turn.session_id, turn.pid);
    if (turn.process) turn.process->kill_tree();
  }
}

std::expected<bool, ChatError> check_claude_auth(const AppContext& ctx) {
  platform::SpawnOptions options;
  auto roots = setup::tool_roots(ctx);
  options.program = roots ? setup::claude_command(*roots) : setup::claude_binary(setup::home_dir(ctx));
  options.args = {"--version"};
  auto run = platform::run_captured(options);
  if (!run) return std::unexpected(ChatError::NotInstalled("Claude CLI not found: " + run.error().reason));
  return run->status.success();
}

std::size_t running_readers() { return g_running_readers.load(); }

}  // namespace talven::chat
