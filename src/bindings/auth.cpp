#include "bindings/handlers.hpp"

namespace talven::bindings::handlers {

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply auth_sign_in(AppContext&, const Args&) { return not_built("auth_sign_in"); }
Reply auth_exchange_code(AppContext&, const Args&) { return not_built("auth_exchange_code"); }
Reply auth_get_session(AppContext&, const Args&) { return not_built("auth_get_session"); }
Reply auth_sign_out(AppContext&, const Args&) { return not_built("auth_sign_out"); }

}  // namespace talven::bindings::handlers
