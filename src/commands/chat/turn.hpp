#pragma once
// The parts of a chat turn that do not depend on starting a process: its command line and its event names.
#include <string>
#include <vector>

namespace talven::chat {

// `-p --output-format stream-json --verbose`, then `--session-id <id>` on the first turn of a conversation
// and `--resume <id>` after it, then `--` and the message. The message is one argument, whatever it holds,
// and never an option, whatever it starts with.
[[nodiscard]] std::vector<std::string> chat_turn_args(const std::string& message, const std::string& session_id,
                                                      bool is_first_turn);

struct ChatEventNames {
  std::string event;  // "chat-event-{id}": each non-blank standard-output line
  std::string error;  // "chat-error-{id}": each non-blank standard-error line
  std::string done;   // "chat-done-{id}": once, with the exit code
};
[[nodiscard]] ChatEventNames chat_event_names(const std::string& session_id);

}  // namespace talven::chat
