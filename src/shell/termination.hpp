#pragma once

namespace talven::shell {

// Blocks the calling thread until the process receives SIGINT or SIGTERM (Ctrl+C or a close request on
// Windows). Signal handlers, not a blocked signal mask, so child processes inherit normal dispositions;
// once its handler is installed it releases the signals held back since start-up (termination_signals.hpp).
void wait_for_termination_signal();

}  // namespace talven::shell
