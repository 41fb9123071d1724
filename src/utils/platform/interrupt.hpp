#pragma once
// Asking a child to stop by itself, the way a terminal's Ctrl+C would, so it can close its connections
// and listeners cleanly before it is killed.
#include "utils/platform/process.hpp"

namespace talven::platform {

// POSIX: SIGINT to the child's process group (the child leads one when it was spawned with
// new_process_group or assign_to_job). Windows: a process without a console cannot be sent Ctrl+C, so
// nothing is sent and the result is false; the caller then kills it. False as well when the child has
// already ended. Never signals a pid that was reused: the unreaped child keeps its id.
[[nodiscard]] bool send_interrupt(Child& child);

}  // namespace talven::platform
