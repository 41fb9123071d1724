#include "bindings/handlers.hpp"

namespace talven::bindings::handlers {

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply send_chat_message(AppContext&, const Args&) { return not_built("send_chat_message"); }
Reply abort_chat(AppContext&, const Args&) { return not_built("abort_chat"); }
Reply check_claude_auth(AppContext&, const Args&) { return not_built("check_claude_auth"); }

}  // namespace talven::bindings::handlers
