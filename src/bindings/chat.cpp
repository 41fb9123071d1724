#include "bindings/handlers.hpp"
#include "commands/chat/runner.hpp"

namespace talven::bindings::handlers {

Reply send_chat_message(AppContext& ctx, const Args& args) {
  return to_reply(chat::send_chat_message(ctx, {.session_id = args.text("sessionId"),
                                                .message = args.text("message"),
                                                .working_dir = args.text("workingDir"),
                                                .is_first_turn = args.boolean("isFirstTurn")}));
}

Reply abort_chat(AppContext&, const Args& args) {
  chat::abort_chat(args.text("sessionId"));
  return Json(nullptr);
}

Reply check_claude_auth(AppContext& ctx, const Args&) { return to_reply(chat::check_claude_auth(ctx)); }

}  // namespace talven::bindings::handlers
