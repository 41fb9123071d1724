#include "bindings/handlers.hpp"

namespace talven::bindings::handlers {

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply create_pty(AppContext&, const Args&) { return not_built("create_pty"); }
Reply write_pty(AppContext&, const Args&) { return not_built("write_pty"); }
Reply resize_pty(AppContext&, const Args&) { return not_built("resize_pty"); }
Reply close_pty(AppContext&, const Args&) { return not_built("close_pty"); }

}  // namespace talven::bindings::handlers
