#pragma once
// Holding a stop request back until the application can act on it. A SIGTERM (or Ctrl+C) that arrives
// during start-up, before the handler that runs the clean-up exists, would otherwise end the process at
// once with the default action. Held back, it is noted and handled as soon as the handler is in place.
//
// Windows: nothing to hold (a console's close request waits for its handler); both calls do nothing.
namespace talven::platform {

// Catches SIGINT and SIGTERM with a handler that only notes the request. Call it first thing in main.
// (Blocking them would not do: libraries start threads of their own before main, with an empty signal
// mask, and such a thread would take the default action for the whole process.) Children never inherit
// it: spawn resets every signal to its default.
void hold_termination_signals();

// Call once the real handler is installed: a request noted meanwhile is raised again, so that handler
// sees it.
void release_termination_signals();

}  // namespace talven::platform
