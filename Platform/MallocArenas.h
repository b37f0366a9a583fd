#pragma once

namespace orvane {

// Caps how many heap arenas the C library keeps for the process's threads. Memory freed in an
// arena is reused only by the threads allocating from it, and stays resident until then: a long
// list decoded on pool threads and dropped once merged would sit unused while the next phase, on
// other threads, grows arenas of its own. Called first in main, before any thread starts.
void limitMallocArenas();

} // namespace orvane
