#include "bindings/handlers.hpp"
#include "commands/deploy/commands.hpp"

namespace talven::bindings::handlers {

Reply fly_auth_status(AppContext& ctx, const Args&) { return to_reply(deploy::fly_auth_status(ctx)); }

Reply fly_auth_login(AppContext& ctx, const Args&) { return to_reply(deploy::fly_auth_login(ctx)); }

Reply deploy_project(AppContext& ctx, const Args& args) {
  return to_reply(deploy::deploy_project(ctx, args.text("projectId"), args.text("slug")));
}

Reply deploy_project_byof(AppContext& ctx, const Args& args) {
  return to_reply(deploy::deploy_project_byof(ctx, args.text("projectId"), args.text("appName")));
}

Reply cancel_deploy(AppContext& ctx, const Args& args) {
  return to_reply(deploy::cancel_deploy(ctx, args.text("jobId")));
}

Reply remove_byof_deploy(AppContext& ctx, const Args& args) {
  return to_reply(deploy::remove_byof_deploy(ctx, args.text("projectId"), args.text("appName")));
}

Reply remove_managed_deploy(AppContext& ctx, const Args& args) {
  return to_reply(deploy::remove_managed_deploy(ctx, args.text("projectId"), args.text("slug")));
}

}  // namespace talven::bindings::handlers
