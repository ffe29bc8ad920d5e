#include "platform/FreedMemory.h"

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPages = 64;
constexpr std::size_t kPageBytes = 4096;

// Constant data of the program's own file: its pages are the file's bytes, mapped read-only
// where the loader puts them, and read here only by the tests.
constexpr std::array<std::uint32_t, kPages * kPageBytes / 4> makeTable()
{
    std::array<std::uint32_t, kPages * kPageBytes / 4> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint32_t>(i * 2654435761u);
    return table;
}
alignas(65536) constexpr auto kTable = makeTable();

// Read through a pointer the compiler cannot follow, or it folds the sums of a constant table.
const std::uint32_t* volatile tablePointer = kTable.data();
const volatile std::uint32_t* table()
{
    return tablePointer;
}

std::uintptr_t pageSize()
{
    return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
}

// The table's whole pages (the system's page size may exceed 4 KiB).
std::pair<std::uintptr_t, std::size_t> tablePages()
{
    const std::uintptr_t size = pageSize();
    const auto begin = (reinterpret_cast<std::uintptr_t>(kTable.data()) + size - 1) & ~(size - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(kTable.data() + kTable.size())) & ~(size - 1);
    return {begin, (end - begin) / size};
}

// Which of the table's pages are mapped into the process now, from its page map.
QList<bool> mappedTablePages()
{
    const auto [begin, count] = tablePages();
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    if (!pagemap.open(QIODevice::ReadOnly) || !pagemap.seek(qint64(begin / pageSize() * 8)))
        return {};
    const QByteArray entries = pagemap.read(qint64(count * 8));
    QList<bool> mapped;
    for (std::size_t i = 0; i * 8 + 8 <= std::size_t(entries.size()); ++i) {
        std::uint64_t entry = 0;
        std::memcpy(&entry, entries.constData() + i * 8, 8);
        mapped.append((entry >> 63) & 1);
    }
    return mapped;
}

// Unmaps the whole table, as if it had never been read.
void unmapTable()
{
    const auto [begin, count] = tablePages();
    QVERIFY(madvise(reinterpret_cast<void*>(begin), count * pageSize(), MADV_DONTNEED) == 0);
}

// Reads one word of each page whose flag is set.
void readPages(const QList<bool>& which)
{
    const auto [begin, count] = tablePages();
    const auto* words = reinterpret_cast<const volatile std::uint32_t*>(begin);
    const std::size_t perPage = pageSize() / 4;
    for (std::size_t page = 0; page < count; ++page)
        if (page < std::size_t(which.size()) && which.at(qsizetype(page)))
            (void)words[page * perPage];
}

// The table's sum as the compiler works it out, from the file's bytes whatever the memory holds.
constexpr std::uint64_t sumOf(const std::array<std::uint32_t, kPages * kPageBytes / 4>& table)
{
    std::uint64_t sum = 0;
    for (std::uint32_t word : table)
        sum += word;
    return sum;
}
constexpr std::uint64_t kSum = sumOf(makeTable());
std::uint64_t expectedSum()
{
    return kSum;
}

std::uint64_t readAll()
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kTable.size(); ++i)
        sum += table()[i];
    return sum;
}

// Whether the page holding `address` is the process's now, read without allocating (an
// allocation could land on that very page).
bool pageMapped(const void* address)
{
    const int fd = ::open("/proc/self/pagemap", O_RDONLY);
    if (fd < 0)
        return true;
    std::uint64_t entry = 0;
    const off_t at = off_t(reinterpret_cast<std::uintptr_t>(address) / pageSize() * 8);
    const bool read = ::pread(fd, &entry, sizeof entry, at) == ssize_t(sizeof entry);
    ::close(fd);
    return !read || ((entry >> 63) & 1);
}

}  // namespace

class TestFreedMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (mappedTablePages().isEmpty())
            QSKIP("this system does not show the process its page map");
    }

    // What was mapped before stays; what came after goes, and reads the file's bytes again.
    void pagesBroughtInAfterTheLookGo()
    {
        const auto [begin, count] = tablePages();
        QVERIFY(count >= 32);
        unmapTable();
        // Every other 64 KiB of the table in use before the look (the system maps a page's
        // neighbours along with it, up to such a block); the rest read only after it.
        const std::size_t block = 65536 / pageSize();
        QList<bool> before(qsizetype(count), false);
        for (std::size_t page = 0; page < count; ++page)
            before[qsizetype(page)] = (page / std::max<std::size_t>(block, 1)) % 2 == 0;
        readPages(before);
        const QList<bool> mappedAtLook = mappedTablePages();
        const FreedMemory::ResidentCode look = FreedMemory::ResidentCode::now();
        QVERIFY(!look.isEmpty());
        QVERIFY(mappedAtLook.contains(false));
        for (std::size_t page = 0; page < count; ++page)
            if (before.at(qsizetype(page)))
                QVERIFY2(mappedAtLook.at(qsizetype(page)), qPrintable(QString::number(page)));

        QCOMPARE(readAll(), expectedSum());
        QCOMPARE(mappedTablePages(), QList<bool>(qsizetype(count), true));

        FreedMemory::returnCodePagesSince(look);
        QCOMPARE(mappedTablePages(), mappedAtLook);
        // The process goes on running its code and reading its data, all mapped again.
        QCOMPARE(readAll(), expectedSum());
    }

    // A page the process wrote to (as a debugger does to set a breakpoint) holds more than the
    // file's bytes: dropping it would lose the write, so it stays as it is.
    void writtenPagesStay()
    {
        const auto [begin, count] = tablePages();
        unmapTable();
        const FreedMemory::ResidentCode look = FreedMemory::ResidentCode::now();
        QVERIFY(!look.isEmpty());
        const std::uintptr_t size = pageSize();
        auto* written = reinterpret_cast<volatile std::uint32_t*>(begin + 3 * size);
        const std::uint32_t original = *written;
        void* page = reinterpret_cast<void*>(begin + 3 * size);
        QVERIFY(mprotect(page, size, PROT_READ | PROT_WRITE) == 0);
        *written = ~original;
        QVERIFY(mprotect(page, size, PROT_READ) == 0);
        const std::uint64_t withWrite = expectedSum() - original + std::uint32_t(~original);
        QCOMPARE(readAll(), withWrite);

        FreedMemory::returnCodePagesSince(look);
        QCOMPARE(std::uint32_t(*written), ~original);
        QCOMPARE(readAll(), withWrite);

        QVERIFY(mprotect(page, size, PROT_READ | PROT_WRITE) == 0);
        *written = original;
        QVERIFY(mprotect(page, size, PROT_READ) == 0);
    }

    // Without a look from before, nothing is taken to be new.
    void noLookKeepsEverything()
    {
        QCOMPARE(readAll(), expectedSum());
        const QList<bool> mapped = mappedTablePages();
        QVERIFY(!mapped.contains(false));
        FreedMemory::returnCodePagesSince({});
        QCOMPARE(mappedTablePages(), mapped);
    }

    // The blocks the C library keeps for the thread's next allocations of their size (the first
    // ones freed) do not keep their pages once the freed memory is handed back, while there is
    // room for blocks to keep instead between what is still in use.
    void keptBlocksDoNotKeepTheirPages()
    {
#if defined(__GLIBC__)
        constexpr std::size_t kSize = 1000;  // a size the rest of this process hardly uses
        constexpr int kNest = 384;  // room for the blocks kept instead
        constexpr int kBlocks = 4096;
        constexpr int kApart = 512;
        constexpr int kKept = 7;
        std::array<void*, kKept> drained{};
        for (void*& block : drained)
            block = std::malloc(kSize);  // whatever was kept of this size before
        std::array<void*, kNest> nest{};
        for (void*& block : nest)
            block = std::malloc(kSize);
        void* wall = std::malloc(kSize);  // keeps the room apart from the blocks below
        std::array<char*, kBlocks> run{};
        for (char*& block : run) {
            block = static_cast<char*>(std::malloc(kSize));
            std::memset(block, 1, kSize);
        }
        auto isSpread = [](int i) { return i >= kApart / 2 && (i - kApart / 2) % kApart == 0 && i / kApart < kKept; };
        // Seven blocks far apart, freed first: these are the ones kept.
        for (int i = 0; i < kBlocks; ++i)
            if (isSpread(i))
                std::free(run[i]);
        for (int i = 0; i < kBlocks; ++i)
            if (!isSpread(i))
                std::free(run[i]);
        for (void* block : nest)
            std::free(block);
        for (void* block : drained)
            std::free(block);
        FreedMemory::returnToSystem();
        int kept = 0;
        for (int i = 0; i < kBlocks; ++i)
            if (isSpread(i) && pageMapped(run[i] + kSize / 2))
                ++kept;
        std::free(wall);
        QCOMPARE(kept, 0);
#else
        QSKIP("the C library here keeps no blocks per thread");
#endif
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freed_memory.moc"
