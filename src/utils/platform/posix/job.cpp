#include "utils/platform/job.hpp"

namespace talven::platform::job {

// Placeholder until the watchdog lands: no job, so assignment does nothing.
void create_cleanup_job() {}
void assign(std::uint32_t) {}

}  // namespace talven::platform::job
