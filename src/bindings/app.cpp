#include "bindings/handlers.hpp"
#include "commands/app/quit.hpp"

namespace talven::bindings::handlers {

// Never returns: the process exits, so the caller's promise is never settled.
Reply quit_app(AppContext& ctx, const Args&) { app::quit_app(ctx); }

}  // namespace talven::bindings::handlers
