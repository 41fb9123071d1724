#pragma once
#include "lib/command_line.hpp"
#include "lib/context.hpp"

namespace talven {

// Runs once before the UI is shown (in --serve mode, once the server listens).
void run_startup_hook(AppContext& ctx, const CommandLine& command_line);

}  // namespace talven
