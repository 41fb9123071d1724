#include "bindings/handlers.hpp"

namespace talven::bindings::handlers {

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply load_preferences(AppContext&, const Args&) { return not_built("load_preferences"); }
Reply save_preferences(AppContext&, const Args&) { return not_built("save_preferences"); }

}  // namespace talven::bindings::handlers
