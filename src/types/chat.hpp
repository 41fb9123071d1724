#pragma once
#include <cstdint>
#include <string>

#include "types/json.hpp"

namespace talven {

// Payload of "chat-event-{id}" and "chat-error-{id}".
struct ChatLinePayload {
  std::string session_id;
  std::string line;
};
[[nodiscard]] Json to_json(const ChatLinePayload& p);

// Payload of "chat-done-{id}".
struct ChatDonePayload {
  std::string session_id;
  std::int32_t exit_code = 0;
};
[[nodiscard]] Json to_json(const ChatDonePayload& p);

}  // namespace talven
