#include "heappeak.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace {

std::atomic<qint64> held{0};
std::atomic<qint64> most{0};
std::atomic<qint64> base{0};

void add(qint64 bytes)
{
    const qint64 now = held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    qint64 seen = most.load(std::memory_order_relaxed);
    while (now > seen && !most.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void remove(qint64 bytes)
{
    held.fetch_sub(bytes, std::memory_order_relaxed);
}

} // namespace

void heappeak::reset()
{
    const qint64 now = held.load();
    base.store(now);
    most.store(now);
}

qint64 heappeak::peak()
{
    return std::max<qint64>(0, most.load() - base.load());
}

// AddressSanitizer and ThreadSanitizer take over malloc themselves (a malloc of ours would run before their
// runtime starts): their allocator is hooked instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* block);
int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                              void (*onRelease)(const volatile void*));
}

namespace {

void onAllocation(const volatile void*, size_t size)
{
    add(qint64(size));
}

void onRelease(const volatile void* block)
{
    remove(qint64(__sanitizer_get_allocated_size(block)));
}

[[maybe_unused]] const int hooked = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);

} // namespace

#else

#include <cerrno>
#include <malloc.h>
#include <unistd.h>

// glibc's own allocator under its exported names; the functions below take the standard names, so every call
// in the process (Qt's, the decoders', C++'s operator new) passes through them.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

void* counted(void* block)
{
    if (block)
        add(qint64(malloc_usable_size(block)));
    return block;
}

void uncount(void* block)
{
    if (block)
        remove(qint64(malloc_usable_size(block)));
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    return counted(__libc_malloc(size));
}

void free(void* block)
{
    uncount(block);
    __libc_free(block);
}

void* calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size)
{
    uncount(block);
    void* moved = __libc_realloc(block, size);
    // A failed realloc leaves the block where it was.
    return counted(moved || size == 0 ? moved : block);
}

void* reallocarray(void* block, size_t count, size_t size)
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, bytes);
}

void* memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* aligned = memalign(alignment, size);
    if (!aligned)
        return ENOMEM;
    *block = aligned;
    return 0;
}

void* valloc(size_t size)
{
    return memalign(size_t(sysconf(_SC_PAGESIZE)), size);
}

void* pvalloc(size_t size)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}

} // extern "C"

#endif
