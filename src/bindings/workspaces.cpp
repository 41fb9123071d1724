#include "bindings/handlers.hpp"
#include "commands/workspaces/commands.hpp"

namespace talven::bindings::handlers {

Reply list_workspaces(AppContext& ctx, const Args&) { return to_reply(workspaces::list_workspaces(ctx)); }

Reply start_workspace(AppContext& ctx, const Args& args) {
  return to_reply(workspaces::start_workspace(ctx, args.text("id")));
}

Reply stop_workspace(AppContext& ctx, const Args& args) {
  return to_reply(workspaces::stop_workspace(ctx, args.text("id")));
}

Reply delete_workspace(AppContext& ctx, const Args& args) {
  return to_reply(workspaces::delete_workspace(ctx, args.text("id")));
}

}  // namespace talven::bindings::handlers
