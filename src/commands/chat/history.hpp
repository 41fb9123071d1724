#pragma once
// The chat history: every session of a project in a file of its own, AppDataDir/chats/<project id>/
// <session id>.jsonl, one JSON entry per line (types/chat_history.hpp). Turns are recorded while they
// stream (history_recorder.hpp); here the files are read, listed and removed. A file cut short by a crash
// or damaged otherwise gives what can still be read, and the log says what was skipped.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/context.hpp"
#include "types/chat_history.hpp"
#include "types/errors.hpp"
#include "types/json.hpp"

namespace talven::chat {

// AppDataDir/chats/<project id>; ProcessError when AppDataDir cannot be determined, NotFound when the id
// is not a project id (ids become folder and file names, so only the UUID form is accepted).
[[nodiscard]] std::expected<std::filesystem::path, ChatError> project_history_dir(const AppContext& ctx,
                                                                                std::string_view project_id);
[[nodiscard]] std::filesystem::path session_file(const std::filesystem::path& project_dir, std::string_view session_id);

struct SessionRecord {
  ChatSessionSummary summary;
  std::vector<Json> entries;  // "user", "line" and "done" entries in file order (none when summary only)
  bool has_message = false;   // holds at least one "user" entry
  std::size_t skipped = 0;    // lines that could not be read
  bool truncated = false;     // the last line was cut off
};

// What a read keeps: every entry (to show the session), or only the summary (to list sessions; a long
// session's entries as JSON values take several times the file's size).
enum class SessionRead { Entries, SummaryOnly };

// Reads a session file as far as it can be read. Error: the file itself cannot be read (reason text).
[[nodiscard]] std::expected<SessionRecord, std::string> read_session_file(const std::filesystem::path& file,
                                                                        SessionRead read = SessionRead::Entries);

// The project's sessions that hold at least one message, the most recently used first.
[[nodiscard]] std::expected<std::vector<ChatSessionSummary>, ChatError> list_chat_sessions(const AppContext& ctx,
                                                                                          std::string_view project_id);

// One session with its entries. NotFound for an unknown session.
[[nodiscard]] std::expected<SessionRecord, ChatError> load_chat_session(const AppContext& ctx, std::string_view project_id,
                                                                        std::string_view session_id);

// Removes the project's chats (the project is being deleted). Never fails its caller; it logs.
void delete_chat_history(const AppContext& ctx, std::string_view project_id);

}  // namespace talven::chat
