#include "platform/FreedMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>  // defines __GLIBC__ on glibc
#include <cstring>

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreedMemory {

void returnToSystem()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {

struct CodeMapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool pristine = false;  // every page is the file's own bytes
};

// The private read-only mappings of files (code, and constant data such as tables and strings),
// from /proc/self/smaps. A page once written to (a debugger's breakpoint, relocations, a part
// made read-only after the loader wrote it) is the process's own copy and counts as anonymous:
// its mapping is not pristine. Read a line at a time into one buffer, since the whole text is as
// large as a good part of the heap this is meant to free.
std::vector<CodeMapping> readOnlyFileMappings()
{
    std::vector<CodeMapping> mappings;
    FILE* file = std::fopen("/proc/self/smaps", "re");
    if (!file)
        return mappings;
    char* line = nullptr;
    std::size_t capacity = 0;
    bool inCode = false;
    while (getline(&line, &capacity, file) > 0) {
        const char first = line[0];
        if ((first >= '0' && first <= '9') || (first >= 'a' && first <= 'f')) {
            // "begin-end perms offset device inode path" opens each mapping; its fields
            // ("Rss:", "Anonymous:", ...) follow, each beginning with a capital.
            inCode = false;
            unsigned long long begin = 0;
            unsigned long long end = 0;
            char perms[5] = {};
            int pathAt = 0;
            if (std::sscanf(line, "%llx-%llx %4s %*s %*s %*s %n", &begin, &end, perms, &pathAt) < 3 || pathAt == 0)
                continue;
            const bool readOnly = std::strcmp(perms, "r-xp") == 0 || std::strcmp(perms, "r--p") == 0;
            if (!readOnly || line[pathAt] != '/' || begin >= end)
                continue;
            mappings.push_back({static_cast<std::uintptr_t>(begin), static_cast<std::uintptr_t>(end), false});
            inCode = true;
        } else if (inCode && std::strncmp(line, "Anonymous:", 10) == 0) {
            unsigned long kib = 1;
            mappings.back().pristine = std::sscanf(line + 10, "%lu", &kib) == 1 && kib == 0;
            inCode = false;
        }
    }
    std::free(line);
    std::fclose(file);
    return mappings;
}

std::uintptr_t pageSize()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : 4096;
}

struct Range {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Whole pages of the part read from the file, of a segment the loader never writes.
Range wholePages(const dl_phdr_info& info, const ElfW(Phdr) & segment, std::uintptr_t pageSize)
{
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W))
        return {};
    const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
    return {(start + pageSize - 1) & ~(pageSize - 1), (start + segment.p_filesz) & ~(pageSize - 1)};
}

struct Drop {
    std::vector<Range> runs;  // sorted, apart
    std::uintptr_t pageSize = 4096;
};

// Runs for each loaded object while the loader holds its lock, so that none of them is unloaded
// (and its addresses given to other mappings) between the look at the mappings and the unmapping;
// only pages inside a loaded object's segments that are never written are touched (the loader
// writes the segment of data it makes read-only afterwards).
int dropObjectCode(dl_phdr_info* info, size_t, void* data)
{
    const Drop& drop = *static_cast<const Drop*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const Range pages = wholePages(*info, info->dlpi_phdr[i], drop.pageSize);
        auto run = std::upper_bound(drop.runs.begin(), drop.runs.end(), pages.begin,
                                    [](std::uintptr_t address, const Range& r) { return address < r.end; });
        for (; run != drop.runs.end() && run->begin < pages.end; ++run) {
            const std::uintptr_t from = std::max(pages.begin, run->begin);
            const std::uintptr_t to = std::min(pages.end, run->end);
            if (from < to)
                madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        }
    }
    return 0;
}

struct Segments {
    std::vector<Range> ranges;
    std::uintptr_t pageSize = 4096;
};

int collectSegments(dl_phdr_info* info, size_t, void* data)
{
    auto& segments = *static_cast<Segments*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
        if (const Range pages = wholePages(*info, info->dlpi_phdr[i], segments.pageSize); pages.begin < pages.end)
            segments.ranges.push_back(pages);
    return 0;
}

// The never-written segments of the program and its loaded libraries, in address order.
std::vector<Range> readOnlySegments(std::uintptr_t pageSize)
{
    Segments segments;
    segments.pageSize = pageSize;
    dl_iterate_phdr(collectSegments, &segments);
    std::sort(segments.ranges.begin(), segments.ranges.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    return std::move(segments.ranges);
}

}  // namespace

ResidentCode ResidentCode::now()
{
    ResidentCode code;
    // Bit 63 of a page's entry: present in memory. The rest of the entry is not needed.
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0)
        return code;
    const std::uintptr_t size = pageSize();
    std::vector<std::uint64_t> entries;
    for (const Range& segment : readOnlySegments(size)) {
        const std::size_t pages = (segment.end - segment.begin) / size;
        entries.resize(pages);
        const auto bytes = static_cast<ssize_t>(pages * sizeof(std::uint64_t));
        const auto at = static_cast<off_t>(segment.begin / size * sizeof(std::uint64_t));
        if (::pread(pagemap, entries.data(), bytes, at) != bytes) {
            code.m_mappings.clear();
            break;
        }
        Mapping kept;
        kept.begin = segment.begin;
        kept.end = segment.end;
        kept.mapped.resize(pages);
        for (std::size_t i = 0; i < pages; ++i)
            kept.mapped[i] = (entries[i] >> 63) & 1;
        code.m_mappings.push_back(std::move(kept));
    }
    ::close(pagemap);
    return code;
}

void returnCodePagesSince(const ResidentCode& before)
{
    if (before.isEmpty())
        return;
    Drop drop;
    drop.pageSize = pageSize();
    auto earlier = before.m_mappings.begin();
    for (const CodeMapping& mapping : readOnlyFileMappings()) {
        if (!mapping.pristine)
            continue;
        for (std::uintptr_t page = mapping.begin; page < mapping.end; page += drop.pageSize) {
            // A page counts as brought in unless it was mapped before.
            while (earlier != before.m_mappings.end() && earlier->end <= page)
                ++earlier;
            bool wasMapped = false;
            if (earlier != before.m_mappings.end() && earlier->begin <= page && page < earlier->end)
                wasMapped = earlier->mapped[(page - earlier->begin) / drop.pageSize];
            if (wasMapped)
                continue;
            if (!drop.runs.empty() && drop.runs.back().end == page)
                drop.runs.back().end += drop.pageSize;
            else
                drop.runs.push_back({page, page + drop.pageSize});
        }
    }
    if (!drop.runs.empty())
        dl_iterate_phdr(dropObjectCode, &drop);
}

}  // namespace FreedMemory
