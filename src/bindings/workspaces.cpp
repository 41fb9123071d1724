#include "bindings/handlers.hpp"

namespace talven::bindings::handlers {

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply list_workspaces(AppContext&, const Args&) { return not_built("list_workspaces"); }
Reply start_workspace(AppContext&, const Args&) { return not_built("start_workspace"); }
Reply stop_workspace(AppContext&, const Args&) { return not_built("stop_workspace"); }
Reply delete_workspace(AppContext&, const Args&) { return not_built("delete_workspace"); }

}  // namespace talven::bindings::handlers
