#include "bindings/handlers.hpp"

namespace talven::bindings::handlers {

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply check_setup(AppContext&, const Args&) { return not_built("check_setup"); }
Reply clear_setup(AppContext&, const Args&) { return not_built("clear_setup"); }
Reply run_setup(AppContext&, const Args&) { return not_built("run_setup"); }
Reply update_tools(AppContext&, const Args&) { return not_built("update_tools"); }
Reply get_tools_dir(AppContext&, const Args&) { return not_built("get_tools_dir"); }

}  // namespace talven::bindings::handlers
