#pragma once

// Hands the heap's free pages back to the system after a large release (malloc_trim on glibc;
// nothing elsewhere). Walks the heap: not for a hot path.
void trimHeap();
