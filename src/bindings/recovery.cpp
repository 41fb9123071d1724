#include "bindings/handlers.hpp"
#include "commands/recovery/store.hpp"

namespace talven::bindings::handlers {

Reply save_emergency_data(AppContext& ctx, const Args& args) {
  return to_reply(recovery::save_emergency_data(ctx, args.text("filename"), args.json("data")));
}

Reply load_emergency_data(AppContext& ctx, const Args& args) {
  // The stored value goes back as it is (any JSON value), not through the record conversions of to_reply.
  auto loaded = recovery::load_emergency_data(ctx, args.text("filename"));
  if (!loaded) return std::unexpected(to_json(loaded.error()));
  return std::move(*loaded);
}

Reply cleanup_old_recovery_files(AppContext& ctx, const Args&) {
  return to_reply(recovery::cleanup_old_recovery_files(ctx));
}

}  // namespace talven::bindings::handlers
