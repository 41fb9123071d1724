#pragma once
// Holding a stop request back until the application can act on it. A SIGTERM (or Ctrl+C) that arrives
// during start-up, before the handler that runs the clean-up exists, would otherwise end the process at
// once with the default action. Held back, it waits and is handled as soon as the handler is in place.
//
// Windows: nothing to hold (a console's close request waits for its handler); both calls do nothing.
namespace talven::platform {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it starts from now on. Call it
// first thing in main, before any thread exists. Children never inherit the block: spawn gives them an
// empty signal mask.
void hold_termination_signals();

// Unblocks them in the calling thread, once its handler is installed: one that arrived meanwhile is
// delivered now. Every other thread keeps them blocked, so they always reach this one.
void release_termination_signals();

}  // namespace talven::platform
