#pragma once

// Memory the process has freed is kept by the C library for later allocations; after a large
// release (the dashboard's pages going when it closes) it can be handed back to the system, so
// the process's resident size falls back. Costs a walk over the heap: call it after a release,
// not on a hot path.
namespace FreedMemory {
// Hands the free pages of the heap back to the system where the C library can (glibc); does
// nothing elsewhere.
void returnToSystem();
}  // namespace FreedMemory
