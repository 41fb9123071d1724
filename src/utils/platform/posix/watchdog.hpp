#pragma once
#include <sys/types.h>

namespace talven::platform::posix {

// The cleanup watchdog's pid, or -1 when there is none. The kill helpers never signal it: without it
// the assigned process groups would outlive a crash.
[[nodiscard]] pid_t cleanup_watchdog_pid();

}  // namespace talven::platform::posix
