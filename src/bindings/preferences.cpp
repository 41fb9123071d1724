#include "bindings/handlers.hpp"
#include "commands/preferences/store.hpp"

namespace talven::bindings::handlers {

Reply load_preferences(AppContext& ctx, const Args&) { return to_reply(preferences::load_preferences(ctx)); }

Reply save_preferences(AppContext& ctx, const Args& args) {
  return to_reply(preferences::save_preferences(ctx, args.preferences("preferences")));
}

Reply update_preferences(AppContext& ctx, const Args& args) {
  return to_reply(preferences::update_preferences(ctx, args.json("patch")));
}

}  // namespace talven::bindings::handlers
