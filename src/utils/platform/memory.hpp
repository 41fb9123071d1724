#pragma once
// Giving memory back to the system after a burst of large, short-lived allocations.

namespace talven::platform {

// Returns the allocator's free pages to the system (glibc keeps freed heap memory for reuse; after a
// burst of large requests that can be gigabytes). Cheap enough to call after a burst, not per call.
void release_free_memory();

}  // namespace talven::platform
