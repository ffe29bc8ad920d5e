#include "platform/FreedMemory.h"

#include <algorithm>
#include <array>
#include <cstdlib>  // defines __GLIBC__ on glibc

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreedMemory {

#if defined(__GLIBC__)
namespace {
// glibc keeps, for each thread, up to seven of the blocks it freed last of each small size (64
// sizes, 16 bytes apart: 24 to 1032 bytes) for its next allocations of that size. Those blocks
// stay blocks of their own, never merged with the free space around them, so a page that holds
// one of them and nothing else stays the process's after a trim.
constexpr int kKeptSizes = 64;
constexpr int kKeptPerSize = 7;

constexpr std::size_t keptBlockSize(int size)
{
    return 24 + 16 * std::size_t(size);
}

// Takes the kept blocks out (and the blocks the library refills them with), has it keep blocks
// it hands out now instead (gaps between live data come first), and frees the ones taken out
// into the free space.
void swapKeptBlocks()
{
    std::array<void*, kKeptSizes * kKeptPerSize> kept{};
    std::array<void*, kKeptSizes * kKeptPerSize> replacements{};
    for (int size = 0; size < kKeptSizes; ++size)
        for (int i = 0; i < kKeptPerSize; ++i)
            kept[size * kKeptPerSize + i] = std::malloc(keptBlockSize(size));
    for (int size = 0; size < kKeptSizes; ++size)
        for (int i = 0; i < kKeptPerSize; ++i)
            replacements[size * kKeptPerSize + i] = std::malloc(keptBlockSize(size));
    for (void* block : replacements)
        std::free(block);  // kept now, until the thread's next allocations
    for (void* block : kept)
        std::free(block);  // the kept sizes are full: these join the free space
}
}  // namespace
#endif

void returnToSystem()
{
#if defined(__GLIBC__)
    // The first trim merges the freed blocks with their neighbours, so the replacements come
    // from what is left between live data; the second hands back the pages freed since.
    malloc_trim(0);
    swapKeptBlocks();
    malloc_trim(0);
#endif
}

namespace {

// A page's entry in /proc/self/pagemap: whether it is mapped into the process, and whether it
// is a page of the file's cache rather than the process's own copy of one (as a write to a
// private mapping of a file makes: a debugger's breakpoint, a relocation).
constexpr int kPresentBit = 63;
constexpr int kFilePageBit = 61;

struct PageRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

std::uintptr_t pageSize()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : 4096;
}

// Whole pages of the part read from the file, of a loaded segment nothing writes: code and
// constant data. The loader writes the segment of data it makes read-only afterwards, so it is
// not among them.
PageRange wholePages(const dl_phdr_info& info, const ElfW(Phdr) & segment, std::uintptr_t pageSize)
{
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W))
        return {};
    const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
    const std::uintptr_t begin = (start + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t end = (start + segment.p_filesz) & ~(pageSize - 1);
    return begin < end ? PageRange{begin, end} : PageRange{};
}

// Calls `visit` with the page range of each such segment of the program and its libraries. The
// loader holds its lock meanwhile, so that no library is unloaded (and its addresses given to
// other mappings) while a visit looks at or unmaps its pages.
template <typename Visit>
void forEachReadOnlySegment(std::uintptr_t pageSize, Visit visit)
{
    struct Walk {
        std::uintptr_t pageSize;
        Visit* visit;
    } walk{pageSize, &visit};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const Walk& walk = *static_cast<Walk*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
                if (const PageRange pages = wholePages(*info, info->dlpi_phdr[i], walk.pageSize);
                    pages.begin < pages.end)
                    (*walk.visit)(pages);
            return 0;
        },
        &walk);
}

// The page map's entries of a range; empty when the system does not give them.
bool readEntries(int pagemap, const PageRange& pages, std::uintptr_t pageSize, std::vector<std::uint64_t>& entries)
{
    entries.resize((pages.end - pages.begin) / pageSize);
    const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    const auto at = static_cast<off_t>(pages.begin / pageSize * sizeof(std::uint64_t));
    return ::pread(pagemap, entries.data(), static_cast<size_t>(bytes), at) == bytes;
}

}  // namespace

ResidentCode ResidentCode::now()
{
    ResidentCode code;
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0)
        return code;
    const std::uintptr_t size = pageSize();
    std::vector<std::uint64_t> entries;
    bool complete = true;
    forEachReadOnlySegment(size, [&](const PageRange& pages) {
        if (!complete || !readEntries(pagemap, pages, size, entries)) {
            complete = false;
            return;
        }
        Mapping kept;
        kept.begin = pages.begin;
        kept.end = pages.end;
        kept.mapped.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            kept.mapped[i] = (entries[i] >> kPresentBit) & 1;
        code.m_mappings.push_back(std::move(kept));
    });
    ::close(pagemap);
    if (!complete)
        code.m_mappings.clear();
    std::sort(code.m_mappings.begin(), code.m_mappings.end(),
              [](const Mapping& a, const Mapping& b) { return a.begin < b.begin; });
    return code;
}

void returnCodePagesSince(const ResidentCode& before)
{
    if (before.isEmpty())
        return;
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0)
        return;
    const std::uintptr_t size = pageSize();
    std::vector<std::uint64_t> entries;
    forEachReadOnlySegment(size, [&](const PageRange& pages) {
        if (!readEntries(pagemap, pages, size, entries))
            return;
        // The same segment in the earlier look (a library loaded since has none: all of it is new).
        const auto earlier =
            std::lower_bound(before.m_mappings.begin(), before.m_mappings.end(), pages.begin,
                             [](const ResidentCode::Mapping& m, std::uintptr_t address) { return m.begin < address; });
        const bool seen =
            earlier != before.m_mappings.end() && earlier->begin == pages.begin && earlier->end == pages.end;
        std::uintptr_t runBegin = 0;
        std::uintptr_t runEnd = 0;
        const auto flush = [&] {
            if (runBegin < runEnd)
                madvise(reinterpret_cast<void*>(runBegin), runEnd - runBegin, MADV_DONTNEED);
            runBegin = runEnd = 0;
        };
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::uintptr_t page = pages.begin + i * size;
            const bool present = (entries[i] >> kPresentBit) & 1;
            const bool filePage = (entries[i] >> kFilePageBit) & 1;
            const bool wasMapped = seen && earlier->mapped[i];
            if (!present || !filePage || wasMapped) {
                flush();
                continue;
            }
            if (runBegin == runEnd)
                runBegin = page;
            runEnd = page + size;
        }
        flush();
    });
    ::close(pagemap);
}

}  // namespace FreedMemory
