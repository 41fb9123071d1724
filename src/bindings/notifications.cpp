#include "bindings/handlers.hpp"

namespace talven::bindings::handlers {

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply send_native_notification(AppContext&, const Args&) { return not_built("send_native_notification"); }

}  // namespace talven::bindings::handlers
