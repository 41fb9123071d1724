#include "bindings/handlers.hpp"
#include "commands/projects/dev_server.hpp"
#include "commands/projects/lifecycle.hpp"
#include "commands/projects/orphans.hpp"
#include "commands/projects/preview_problems.hpp"
#include "commands/projects/store.hpp"

namespace talven::bindings::handlers {

Reply list_projects(AppContext& ctx, const Args&) { return to_reply(projects::list_projects(ctx)); }

Reply create_project(AppContext& ctx, const Args& args) {
  return to_reply(projects::create_project(ctx, args.text("name"), args.agent_template("template")));
}

Reply delete_project(AppContext& ctx, const Args& args) { return to_reply(projects::delete_project(ctx, args.text("id"))); }

Reply start_go_server(AppContext& ctx, const Args& args) {
  return to_reply(projects::start_go_server(ctx, args.text("id")));
}

Reply stop_go_server(AppContext& ctx, const Args& args) { return to_reply(projects::stop_go_server(ctx, args.text("id"))); }

Reply get_preview_problems(AppContext& ctx, const Args& args) {
  return to_reply(projects::get_preview_problems(ctx, args.text("id")));
}

Reply cleanup_orphan_projects(AppContext& ctx, const Args&) {
  return to_reply(projects::cleanup_orphan_projects(ctx));
}

Reply export_project(AppContext& ctx, const Args& args) {
  return to_reply(projects::export_project(ctx, args.text("id"), std::filesystem::path(args.text("savePath"))));
}

}  // namespace talven::bindings::handlers
