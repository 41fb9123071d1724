#include "types/chat_history.hpp"

namespace talven {

// One history line per event; every entry carries its kind and the time it was written.
Json history_session_entry(std::string_view session_id, std::string_view working_dir, std::string_view at) {
  return Json{{"kind", "session"}, {"session_id", session_id}, {"working_dir", working_dir}, {"at", at}};
}

Json history_user_entry(std::string_view text, std::string_view at) {
  return Json{{"kind", "user"}, {"text", text}, {"at", at}};
}

Json history_line_entry(std::string_view line, std::string_view at) {
  return Json{{"kind", "line"}, {"line", line}, {"at", at}};
}

Json history_done_entry(int exit_code, bool aborted, std::string_view at) {
  return Json{{"kind", "done"}, {"exit_code", exit_code}, {"aborted", aborted}, {"at", at}};
}

std::optional<HistoryEntryKind> history_entry_kind(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto kind = v.find("kind");
  auto at = v.find("at");
  if (kind == v.end() || !kind->is_string() || at == v.end() || !at->is_string()) return std::nullopt;
  auto has_string = [&](const char* key) {
    auto it = v.find(key);
    return it != v.end() && it->is_string();
  };
  const auto& k = kind->get_ref<const std::string&>();
  if (k == "session" && has_string("session_id") && has_string("working_dir")) return HistoryEntryKind::Session;
  if (k == "user" && has_string("text")) return HistoryEntryKind::User;
  if (k == "line" && has_string("line")) return HistoryEntryKind::Line;
  if (k == "done") {
    auto code = v.find("exit_code");
    if (code != v.end() && code->is_number_integer()) return HistoryEntryKind::Done;
  }
  return std::nullopt;
}

Json to_json(const ChatSessionSummary& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["title"] = s.title;
  j["working_dir"] = s.working_dir;
  j["created_at"] = s.created_at;
  j["last_used_at"] = s.last_used_at;
  j["total_cost_usd"] = s.total_cost_usd;
  return j;
}

Json chat_session_record_json(const ChatSessionSummary& summary, const std::vector<Json>& entries) {
  Json j = Json::object();
  j["session"] = to_json(summary);
  j["entries"] = Json::array();
  for (const auto& e : entries) j["entries"].push_back(e);
  return j;
}

}  // namespace talven
