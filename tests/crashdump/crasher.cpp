#include "crashdump.h"

#include <cstdlib>
#include <cstring>

// The null store is the point; UBSan's null check would turn it into a plain exit.
__attribute__((noinline, no_sanitize("null"))) static void crashBySegv()
{
    volatile int* volatile target = nullptr; // volatile store: must not be optimized away
    *target = 1;
}

// crasher segv|abort [token]
int main(int argc, char** argv)
{
    if (argc < 2 || !CrashDump::install("v3.2.54", "reporter"))
        return 2;
    if (argc > 2)
        CrashDump::setToken(argv[2]);
    if (std::strcmp(argv[1], "segv") == 0)
        crashBySegv();
    else if (std::strcmp(argv[1], "abort") == 0)
        std::abort();
    return 3;
}
