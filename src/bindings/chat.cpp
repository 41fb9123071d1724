#include "bindings/handlers.hpp"
#include "commands/chat/history.hpp"
#include "commands/chat/runner.hpp"
#include "types/chat_history.hpp"

namespace talven::bindings::handlers {

Reply send_chat_message(AppContext& ctx, const Args& args) {
  return to_reply(chat::send_chat_message(ctx, {.session_id = args.text("sessionId"),
                                                .message = args.text("message"),
                                                .working_dir = args.text("workingDir"),
                                                .is_first_turn = args.boolean("isFirstTurn"),
                                                .project_id = args.text_or_null("projectId").value_or("")}));
}

Reply abort_chat(AppContext&, const Args& args) {
  chat::abort_chat(args.text("sessionId"));
  return Json(nullptr);
}

Reply check_claude_auth(AppContext& ctx, const Args&) { return to_reply(chat::check_claude_auth(ctx)); }

Reply list_chat_sessions(AppContext& ctx, const Args& args) {
  auto sessions = chat::list_chat_sessions(ctx, args.text("projectId"));
  if (!sessions) return std::unexpected(to_json(sessions.error()));
  Json out = Json::array();
  for (const auto& s : *sessions) out.push_back(to_json(s));
  return out;
}

Reply load_chat_session(AppContext& ctx, const Args& args) {
  auto record = chat::load_chat_session(ctx, args.text("projectId"), args.text("sessionId"));
  if (!record) return std::unexpected(to_json(record.error()));
  return chat_session_record_json(record->summary, record->entries);
}

}  // namespace talven::bindings::handlers
