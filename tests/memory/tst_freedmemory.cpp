#include "freedmemory.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__GLIBC__)
// The compiler may drop an allocation nothing reads; one whose address leaves the function stays.
void* kept(void* block)
{
    asm volatile("" : : "g"(block) : "memory");
    return block;
}

size_t pageSize()
{
    return size_t(sysconf(_SC_PAGESIZE));
}

// Whole pages of the block at `start`, `size` long, that are in memory; -1 when the range is not mapped.
long residentPages(uintptr_t start, size_t size)
{
    const size_t page = pageSize();
    const uintptr_t first = (start + page - 1) & ~uintptr_t(page - 1);
    const size_t pages = (start + size - first) / page;
    std::vector<unsigned char> flags(pages);
    if (mincore(reinterpret_cast<void*>(first), pages * page, flags.data()) != 0)
        return -1;
    return long(std::count_if(flags.cbegin(), flags.cend(), [](unsigned char flag) { return flag & 1; }));
}
#endif

} // namespace

// The memory of a freed block the C library keeps goes back to the system.
class TestFreedMemory : public QObject {
    Q_OBJECT

private slots:
    void freedBlockLeavesMemory()
    {
#if !defined(__GLIBC__)
        QSKIP("the C library's own allocator keeps nothing to hand back here");
#elif defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator holds freed blocks in its quarantine");
#else
        constexpr size_t size = 16 * 1024 * 1024;
        // A freed block of its own mapping raises the size from which blocks get one: the next of that size comes
        // from the heap and stays there once freed, as the downloads of large pictures do.
        std::free(kept(std::malloc(size)));
        char* block = static_cast<char*>(kept(std::malloc(size)));
        void* after = kept(std::malloc(64)); // keeps the block off the heap's end, which is handed back anyway
        QVERIFY(block && after);
        std::memset(block, 1, size);
        const auto address = reinterpret_cast<uintptr_t>(kept(block)); // written before it is freed
        std::free(block);
        const long pages = residentPages(address, size);
        QVERIFY2(pages > long(size / 2 / pageSize()), "the C library keeps the freed block in memory");

        orv::memory::returnFreedMemory();
        const long left = residentPages(address, size);
        QVERIFY2(left >= 0 && left < pages / 16, qPrintable(QStringLiteral("%1 of %2 pages left").arg(left).arg(pages)));
        std::free(after);
#endif
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freedmemory.moc"
