#include "commands/chat/turn.hpp"

namespace talven::chat {

std::vector<std::string> chat_turn_args(const std::string& message, const std::string& session_id, bool is_first_turn) {
  // Every option first, then "--", then the message: a message such as "--version" or "--help" must reach
  // the agent as text, never be read as one of its own options.
  return {"-p", "--output-format", "stream-json", "--verbose", is_first_turn ? "--session-id" : "--resume",
          session_id, "--", message};
}

ChatEventNames chat_event_names(const std::string& session_id) {
  return {"chat-event-" + session_id, "chat-error-" + session_id, "chat-done-" + session_id};
}

}  // namespace talven::chat
