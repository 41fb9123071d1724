#pragma once
#include <sys/types.h>

#include <string_view>

namespace talven::platform::posix {

// The cleanup watchdog's pid, or -1 when there is none. The kill helpers never signal it: without it
// the assigned process groups would outlive a crash.
[[nodiscard]] pid_t cleanup_watchdog_pid();

// "TALVEN_CLEANUP_JOB=<random>", the environment entry every assigned child and terminal shell starts with
// once the watchdog runs (empty before, or without a watchdog). The watchdog also ends every process that
// carries it, wherever that process has moved.
[[nodiscard]] std::string_view cleanup_job_marker();

}  // namespace talven::platform::posix
