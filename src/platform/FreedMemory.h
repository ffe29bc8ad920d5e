#pragma once

#include <cstdint>
#include <vector>

// Memory the process has freed is kept by the C library for later allocations; after a large
// release (the dashboard's pages going when it closes) it can be handed back to the system, so
// the process's resident size falls back. Costs a walk over the heap: call it after a release,
// not on a hot path.
namespace FreedMemory {
// Hands the free pages of the heap back to the system where the C library can (glibc), those
// that only the blocks it keeps for the calling thread's next allocations held as well; does
// nothing elsewhere.
void returnToSystem();

// The machine code the process ran once (a window's pages: their own functions and those of the
// widget, text and database libraries under them), and the constant data it read, stay mapped
// into the process afterwards and count in its resident size for as long as it runs. A look at
// which of those pages are mapped at a moment (the launch done) lets returnCodePagesSince() unmap
// the ones mapped since, once such a part has ended; the system maps them again from its cache of
// the files when they are used again. Empty where the system does not tell.
class ResidentCode {
public:
    // Reads the process's page map: a millisecond or two; not for a hot path.
    static ResidentCode now();
    bool isEmpty() const { return m_mappings.empty(); }

private:
    friend void returnCodePagesSince(const ResidentCode& before);
    // A segment of code or constant data of a loaded object.
    struct Mapping {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        std::vector<bool> mapped;  // a flag per page
    };
    std::vector<Mapping> m_mappings;
};

// Unmaps the pages of code and constant data of the program and its libraries that were not
// mapped at `before`. Pages that hold anything but their file's own bytes (a debugger's
// breakpoint, relocations) stay, as does everything when `before` is empty.
void returnCodePagesSince(const ResidentCode& before);
}  // namespace FreedMemory
