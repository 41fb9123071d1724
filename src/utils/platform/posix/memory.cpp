#include "utils/platform/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talven::platform {

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace talven::platform
