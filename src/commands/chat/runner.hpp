#pragma once
// One chat turn of Claude Code: `claude -p ... --output-format stream-json` started in the chat's working
// folder, its output streamed to the UI line by line as events, its exit code reported when it ends.
// The UI keeps the conversation; this side only knows which session has a running process (registry.hpp)
// so that a turn can be aborted.
#include <cstddef>
#include <expected>
#include <string>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::chat {

struct ChatTurn {
  std::string session_id;   // the UI's UUID for the conversation
  std::string message;      // passed to the agent as one argument, unchanged
  std::string working_dir;  // the project folder
  bool is_first_turn = false;
  std::string project_id;   // when set, the turn is recorded in that project's chat history
};

// Starts the turn and returns at once; everything else arrives as "chat-event-{id}", "chat-error-{id}"
// and finally "chat-done-{id}". NotInstalled when the program cannot be started, ProcessError when the
// tool folders cannot be resolved.
[[nodiscard]] std::expected<void, ChatError> send_chat_message(AppContext& ctx, const ChatTurn& turn);

// Kills the session's running turn with its whole process tree; nothing for an idle or unknown session.
// Its reader then reports "chat-done-{id}".
void abort_chat(const std::string& session_id);

// Quit (and SIGINT/SIGTERM): ends every running turn with its whole process tree. Their readers then
// report "chat-done-{id}" as for an abort.
void end_all_turns();

// Whether `claude --version` starts and exits with 0; NotInstalled when it cannot be started.
[[nodiscard]] std::expected<bool, ChatError> check_claude_auth(const AppContext& ctx);

// How many turns still have a reader thread (standard output or error not yet at its end). Tests wait for
// none before they tear down the event hub the readers emit to.
[[nodiscard]] std::size_t running_readers();

}  // namespace talven::chat
