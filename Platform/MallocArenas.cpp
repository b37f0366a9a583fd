#include "Platform/MallocArenas.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvane {

void limitMallocArenas() {
#if defined(__GLIBC__)
    // The main thread's arena and one more: the pool's short jobs then take turns on memory the
    // others freed. Small blocks come from each thread's own cache without taking an arena's lock.
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace orvane
