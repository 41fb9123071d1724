#include "commands/chat/turn.hpp"

namespace talven::chat {

std::vector<std::string> chat_turn_args(const std::string& message, const std::string& session_id, bool is_first_turn) {
  return {"-p", message, "--output-format", "stream-json", "--verbose", is_first_turn ? "--session-id" : "--resume",
          session_id};
}

ChatEventNames chat_event_names(const std::string& session_id) {
  return {"chat-event-" + session_id, "chat-error-" + session_id, "chat-done-" + session_id};
}

}  // namespace talven::chat
