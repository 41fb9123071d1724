#pragma once
// The cleanup job: long-lived children (dev servers, deploy scripts) are put into it right after they
// start, and they die with the application however it ends, even by a crash or SIGKILL.
#include <cstdint>

namespace talven::platform::job {

// Creates the process-wide cleanup job once, logging the outcome. Called by the start-up hook; the
// application runs on without the guarantee when it fails.
void create_cleanup_job();

// Puts a started child into the cleanup job; does nothing when there is none. Never fails its caller.
void assign(std::uint32_t pid);

}  // namespace talven::platform::job
