#include "commands/chat/history_recorder.hpp"

#include <system_error>

#include "commands/chat/history.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/chat_history.hpp"
#include "types/ids.hpp"
#include "types/json.hpp"
#include "types/time.hpp"
#include "utils/files/io_error.hpp"
#include "utils/files/write.hpp"

namespace talven::chat {

namespace fs = std::filesystem;

std::string stream_line_type(std::string_view line) {
  // {"type":"assistant",... : the first member of the top-level object is its type.
  std::size_t i = line.find_first_not_of(" \t");
  constexpr std::string_view kLead = "\"type\"";
  if (i != std::string_view::npos && line[i] == '{') {
    i = line.find_first_not_of(" \t", i + 1);
    if (i != std::string_view::npos && line.substr(i, kLead.size()) == kLead) {
      i = line.find_first_not_of(" \t", i + kLead.size());
      if (i != std::string_view::npos && line[i] == ':') {
        i = line.find_first_not_of(" \t", i + 1);
        if (i != std::string_view::npos && line[i] == '"') {
          auto end = line.find('"', i + 1);
          auto value = line.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
          if (end != std::string_view::npos && value.find('\\') == std::string_view::npos) return std::string(value);
        }
      }
    }
  }
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return {};
  auto type = parsed->find("type");
  return type != parsed->end() && type->is_string() ? type->get<std::string>() : std::string();
}

std::expected<std::unique_ptr<TurnRecorder>, ChatError> TurnRecorder::open(const AppContext& ctx, std::string_view project_id,
                                                                          std::string_view session_id,
                                                                          std::string_view working_dir) {
  auto dir = project_history_dir(ctx, project_id);
  if (!dir) return std::unexpected(dir.error());
  if (!is_uuid_text(session_id)) return std::unexpected(ChatError::NotFound("Not a chat session id: " + std::string(session_id)));
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(ChatError::ProcessError("Failed to create the chat history folder: " + files::io_reason(ec)));
  std::unique_ptr<TurnRecorder> recorder(new TurnRecorder(session_file(*dir, session_id)));
  if (!fs::exists(recorder->file_, ec)) {
    recorder->write(dump_compact(history_session_entry(session_id, working_dir, now_rfc3339_utc())));
  }
  return recorder;
}

void TurnRecorder::write(const std::string& entry) {
  if (failed_) return;
  if (auto ok = files::append(file_, entry + "\n"); !ok) {
    // One warning per turn: the chat itself goes on, only its record is incomplete.
    failed_ = true;
    logging::get(log_target::kChat).warn("Failed to record chat history in {}: {}", file_.string(), ok.error());
  }
}

void TurnRecorder::write_pending() {
  if (pending_assistant_.empty()) return;
  write(dump_compact(history_line_entry(pending_assistant_, now_rfc3339_utc())));
  pending_assistant_.clear();
}

void TurnRecorder::user(std::string_view text) { write(dump_compact(history_user_entry(text, now_rfc3339_utc()))); }

void TurnRecorder::line(std::string_view text) {
  if (stream_line_type(text) == "assistant") {
    pending_assistant_.assign(text);
    return;
  }
  write_pending();
  write(dump_compact(history_line_entry(text, now_rfc3339_utc())));
}

void TurnRecorder::done(int exit_code, bool aborted) {
  write_pending();
  write(dump_compact(history_done_entry(exit_code, aborted, now_rfc3339_utc())));
}

}  // namespace talven::chat
