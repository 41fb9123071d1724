#include "utils/platform/memory.hpp"

#include "utils/platform/windows/win_base.hpp"

namespace talven::platform {

// The process heap decommits free blocks on its own; compacting coalesces what is left.
void release_free_memory() { ::HeapCompact(::GetProcessHeap(), 0); }

}  // namespace talven::platform
