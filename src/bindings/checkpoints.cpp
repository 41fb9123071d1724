#include "bindings/handlers.hpp"
#include "commands/checkpoints/checkpoints.hpp"

namespace talven::bindings::handlers {

Reply list_checkpoints(AppContext& ctx, const Args& args) {
  return to_reply(checkpoints::list_checkpoints(ctx, args.text("projectId")));
}

Reply checkpoint_diff(AppContext& ctx, const Args& args) {
  return to_reply(checkpoints::checkpoint_diff(ctx, args.text("projectId"), args.text("checkpointId")));
}

Reply restore_checkpoint(AppContext& ctx, const Args& args) {
  return to_reply(checkpoints::restore_checkpoint(ctx, args.text("projectId"), args.text("checkpointId")));
}

}  // namespace talven::bindings::handlers
