#pragma once
#include "lib/context.hpp"

namespace talven::app {

// Stops what the application started (dev servers, project ports, terminals, chat turns, deploy jobs) without
// exiting. Never fails: every problem is logged and the next step runs.
void shutdown_children(AppContext& ctx);

// The quit command: confirms the quit, stops every child and exits with code 0. Never returns.
[[noreturn]] void quit_app(AppContext& ctx);

}  // namespace talven::app
