#include "bindings/handlers.hpp"

namespace talven::bindings::handlers {

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply save_emergency_data(AppContext&, const Args&) { return not_built("save_emergency_data"); }
Reply load_emergency_data(AppContext&, const Args&) { return not_built("load_emergency_data"); }
Reply cleanup_old_recovery_files(AppContext&, const Args&) { return not_built("cleanup_old_recovery_files"); }

}  // namespace talven::bindings::handlers
