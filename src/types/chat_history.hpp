#pragma once
// The records of the chat history: the entries of a session file and the summary of a session.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.hpp"

namespace talven {

// One line of a session file, in the order they are written: "session" (once, first), "user" (a message
// the agent received), "line" (an output line of the agent, unchanged), "done" (the turn's process ended;
// `aborted` when the user stopped it).
[[nodiscard]] Json history_session_entry(std::string_view session_id, std::string_view working_dir, std::string_view at);
[[nodiscard]] Json history_user_entry(std::string_view text, std::string_view at);
[[nodiscard]] Json history_line_entry(std::string_view line, std::string_view at);
[[nodiscard]] Json history_done_entry(int exit_code, bool aborted, std::string_view at);

// The entry when `value` is one of the kinds above with the members it needs; nothing otherwise.
enum class HistoryEntryKind { Session, User, Line, Done };
[[nodiscard]] std::optional<HistoryEntryKind> history_entry_kind(const Json& value);

// One session as `list_chat_sessions` gives it.
struct ChatSessionSummary {
  std::string id;
  std::string title;  // the start of the first message
  std::string working_dir;
  std::string created_at;
  std::string last_used_at;
  double total_cost_usd = 0;  // what the turns' result lines reported
};
[[nodiscard]] Json to_json(const ChatSessionSummary& s);

}  // namespace talven

namespace talven {

// What `load_chat_session` answers: {"session": summary, "entries": [...]}.
[[nodiscard]] Json chat_session_record_json(const ChatSessionSummary& summary, const std::vector<Json>& entries);

}  // namespace talven
