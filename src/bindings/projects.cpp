#include "bindings/handlers.hpp"
#include "commands/projects/orphans.hpp"
#include "commands/projects/store.hpp"

namespace talven::bindings::handlers {

Reply list_projects(AppContext& ctx, const Args&) { return to_reply(projects::list_projects(ctx)); }
Reply cleanup_orphan_projects(AppContext& ctx, const Args&) {
  return to_reply(projects::cleanup_orphan_projects(ctx));
}

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply create_project(AppContext&, const Args&) { return not_built("create_project"); }
Reply delete_project(AppContext&, const Args&) { return not_built("delete_project"); }
Reply start_go_server(AppContext&, const Args&) { return not_built("start_go_server"); }
Reply stop_go_server(AppContext&, const Args&) { return not_built("stop_go_server"); }
Reply export_project(AppContext&, const Args&) { return not_built("export_project"); }

}  // namespace talven::bindings::handlers
