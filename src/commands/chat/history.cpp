#include "commands/chat/history.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/ids.hpp"
#include "types/time.hpp"
#include "utils/files/io_error.hpp"
#include "utils/files/write.hpp"

namespace talven::chat {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTitleBytes = 80;
constexpr std::string_view kExtension = ".jsonl";

// The first line of the message, its white space runs made single spaces, cut to a short title on a
// character boundary.
std::string title_of(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\n' && !out.empty()) break;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  if (out.size() <= kTitleBytes) return out;
  std::size_t cut = kTitleBytes;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  return out + "…";
}

// The cost a result line reports, if the line is one.
double result_cost(const std::string& line) {
  if (line.find("\"result\"") == std::string::npos) return 0;
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return 0;
  auto type = parsed->find("type");
  if (type == parsed->end() || *type != "result") return 0;
  for (const char* key : {"total_cost_usd", "cost_usd"}) {
    auto it = parsed->find(key);
    if (it != parsed->end() && it->is_number()) return it->get<double>();
  }
  return 0;
}

SysNanos time_or_min(const std::string& text) {
  auto t = parse_rfc3339(text);
  return t ? *t : SysNanos::min();
}

}  // namespace

std::expected<fs::path, ChatError> project_history_dir(const AppContext& ctx, std::string_view project_id) {
  if (!is_uuid_text(project_id)) return std::unexpected(ChatError::NotFound("Unknown project: " + std::string(project_id)));
  auto root = ctx.app_data_dir();
  if (!root) return std::unexpected(ChatError::ProcessError("Failed to get app data dir: " + root.error()));
  return *root / "chats" / std::string(project_id);
}

fs::path session_file(const fs::path& project_dir, std::string_view session_id) {
  return project_dir / (std::string(session_id) + std::string(kExtension));
}

std::expected<SessionRecord, std::string> read_session_file(const fs::path& file, SessionRead read) {
  // Line by line: the file is never held whole, so listing a long session costs one line of memory.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(files::io_reason(std::error_code(errno, std::generic_category())));
  SessionRecord record;
  record.summary.id = file.stem().string();
  std::string text;
  std::size_t kept = 0;  // entries read (and kept, unless summary only), for the log line
  auto keep = [&](const Json& entry) {
    ++kept;
    if (read == SessionRead::Entries) record.entries.push_back(entry);
  };
  while (std::getline(in, text)) {
    const bool last_unended = in.eof();  // the file ended before this line's newline
    std::string_view line = text;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    auto parsed = parse_json(line);
    auto kind = parsed ? history_entry_kind(*parsed) : std::nullopt;
    if (!kind) {
      if (last_unended) record.truncated = true;
      else ++record.skipped;
      continue;
    }
    const Json& entry = *parsed;
    const auto& at = entry["at"].get_ref<const std::string&>();
    if (record.summary.created_at.empty()) record.summary.created_at = at;
    record.summary.last_used_at = at;
    switch (*kind) {
      case HistoryEntryKind::Session:
        record.summary.working_dir = entry["working_dir"].get<std::string>();
        record.summary.created_at = at;
        break;
      case HistoryEntryKind::User:
        if (record.summary.title.empty()) record.summary.title = title_of(entry["text"].get_ref<const std::string&>());
        record.has_message = true;
        keep(entry);
        break;
      case HistoryEntryKind::Line:
        record.summary.total_cost_usd += result_cost(entry["line"].get_ref<const std::string&>());
        keep(entry);
        break;
      case HistoryEntryKind::Done:
        keep(entry);
        break;
    }
  }
  if (record.skipped > 0 || record.truncated) {
    logging::get(log_target::kChat)
        .warn("Chat history {}: loaded {} entries, skipped {} unreadable line(s){}", file.string(), kept,
              record.skipped, record.truncated ? " and a last line cut off" : "");
  }
  return record;
}

std::expected<std::vector<ChatSessionSummary>, ChatError> list_chat_sessions(const AppContext& ctx,
                                                                           std::string_view project_id) {
  auto dir = project_history_dir(ctx, project_id);
  if (!dir) return std::unexpected(dir.error());
  std::vector<ChatSessionSummary> sessions;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return sessions;
    return std::unexpected(ChatError::ProcessError("Failed to read chat history: " + files::io_reason(ec)));
  }
  for (const auto& e : it) {
    const auto& p = e.path();
    if (p.extension() != kExtension || !is_uuid_text(p.stem().string())) continue;
    auto record = read_session_file(p, SessionRead::SummaryOnly);
    if (!record) {
      logging::get(log_target::kChat).warn("Failed to read chat history {}: {}", p.string(), record.error());
      continue;
    }
    if (record->has_message) sessions.push_back(std::move(record->summary));
  }
  std::ranges::sort(sessions, [](const ChatSessionSummary& a, const ChatSessionSummary& b) {
    return time_or_min(a.last_used_at) > time_or_min(b.last_used_at);
  });
  return sessions;
}

std::expected<SessionRecord, ChatError> load_chat_session(const AppContext& ctx, std::string_view project_id,
                                                          std::string_view session_id) {
  auto dir = project_history_dir(ctx, project_id);
  if (!dir) return std::unexpected(dir.error());
  const std::string not_found = "Chat session " + std::string(session_id) + " not found";
  if (!is_uuid_text(session_id)) return std::unexpected(ChatError::NotFound(not_found));
  const fs::path file = session_file(*dir, session_id);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::unexpected(ChatError::NotFound(not_found));
  auto record = read_session_file(file);
  if (!record) return std::unexpected(ChatError::ProcessError("Failed to read chat history: " + record.error()));
  return std::move(*record);
}

void delete_chat_history(const AppContext& ctx, std::string_view project_id) {
  auto dir = project_history_dir(ctx, project_id);
  if (!dir) return;
  std::error_code ec;
  auto removed = fs::remove_all(*dir, ec);
  if (ec) {
    logging::get(log_target::kChat).warn("Failed to remove the chats of project {}: {}", project_id, files::io_reason(ec));
  } else if (removed > 0) {
    logging::get(log_target::kChat).info("Removed the chats of project {}", project_id);
  }
}

}  // namespace talven::chat
