// A leak check while threads hold memory only through dynamic TLS, as every test process does once Qt's
// plugins and the GL driver are loaded. Each thread's first small block lands at the start of a page, where
// the ASan runtime of GCC 12 takes the allocator's chunk header for a TLS header and records a range at a
// wild address: its leak check then dies scanning it ("Tracer caught signal 11") unless __tls_get_addr is
// left alone (intercept_tls_get_addr=0, in every test's environment). The check must neither die nor report
// the held blocks, and must still report one that is lost.
#include <dlfcn.h>
#include <pthread.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr int kThreads = 20;
pthread_barrier_t held;
pthread_barrier_t checked;
void (*holdBlock)() = nullptr;
void (*releaseBlock)() = nullptr;

void* holdUntilChecked(void*)
{
    holdBlock();
    pthread_barrier_wait(&held);
    pthread_barrier_wait(&checked);
    releaseBlock();
    return nullptr;
}

int fail(const char* why)
{
    std::fprintf(stderr, "dynamictls: %s\n", why);
    return 1;
}
} // namespace

int main()
{
    void* library = dlopen(ORV_TLS_HOLDER, RTLD_NOW);
    if (!library)
        return fail(dlerror());
    holdBlock = reinterpret_cast<void (*)()>(dlsym(library, "holdBlock"));
    releaseBlock = reinterpret_cast<void (*)()>(dlsym(library, "releaseBlock"));
    if (!holdBlock || !releaseBlock)
        return fail("the holder library lacks its functions");
    holdBlock();
    pthread_barrier_init(&held, nullptr, kThreads + 1);
    pthread_barrier_init(&checked, nullptr, kThreads + 1);
    std::vector<pthread_t> threads(kThreads);
    for (pthread_t& thread : threads)
        pthread_create(&thread, nullptr, holdUntilChecked, nullptr);
    pthread_barrier_wait(&held);

    const int heldReported = __lsan_do_recoverable_leak_check();
    // Hidden from the scan, so the next check finds it lost; shown again to be freed before the exit check.
    std::fputs("dynamictls: the report that follows is of a block lost on purpose\n", stderr);
    const std::uintptr_t mask = 0x5a5a5a5a5a5a5a5a;
    volatile std::uintptr_t hidden = reinterpret_cast<std::uintptr_t>(std::malloc(64)) ^ mask;
    const int lostReported = __lsan_do_recoverable_leak_check();
    std::free(reinterpret_cast<void*>(hidden ^ mask));

    pthread_barrier_wait(&checked);
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
    releaseBlock();
    if (heldReported)
        return fail("blocks held through dynamic TLS were reported as lost");
    if (!lostReported)
        return fail("a lost block was not reported");
    std::puts("dynamictls: held blocks kept, the lost block reported");
    return 0;
}
