// Loaded with dlopen by dynamictls: its thread-local variable lives in dynamic TLS, a block the C library
// allocates for each thread on the thread's first use.
#include <cstdlib>

namespace {
thread_local void* held = nullptr;
}

extern "C" void holdBlock()
{
    held = std::malloc(100);
}

extern "C" void releaseBlock()
{
    std::free(held);
    held = nullptr;
}
