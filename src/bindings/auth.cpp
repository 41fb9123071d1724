#include "bindings/handlers.hpp"
#include "commands/auth/commands.hpp"

namespace talven::bindings::handlers {

Reply auth_sign_in(AppContext& ctx, const Args&) { return to_reply(auth::auth_sign_in(ctx)); }

Reply auth_exchange_code(AppContext& ctx, const Args& args) {
  return to_reply(auth::auth_exchange_code(ctx, args.text("code")));
}

Reply auth_get_session(AppContext& ctx, const Args&) {
  auto session = auth::auth_get_session(ctx);
  if (!session) return std::unexpected(to_json(session.error()));
  return *session ? to_json(**session) : Json(nullptr);
}

Reply auth_sign_out(AppContext& ctx, const Args&) { return to_reply(auth::auth_sign_out(ctx)); }

}  // namespace talven::bindings::handlers
