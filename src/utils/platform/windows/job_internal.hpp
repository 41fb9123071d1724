#pragma once
#include "utils/platform/windows/win_base.hpp"

namespace talven::platform::win {

// The cleanup Job Object, or null when it was not created.
[[nodiscard]] HANDLE cleanup_job();

// Assigns an open process (spawn holds it suspended) to the cleanup job, logging as job::assign does.
void assign_to_cleanup_job(HANDLE process, DWORD pid);

}  // namespace talven::platform::win
