#pragma once

// malloc_trim on glibc. Walks the heap: not for a hot path.
void trimHeap();
