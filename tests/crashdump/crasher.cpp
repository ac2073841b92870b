#include "crashdump.h"

#include <cstdlib>
#include <cstring>
#include <thread>

// The null store is the point; UBSan's null check would turn it into a plain exit.
__attribute__((noinline, no_sanitize("null"))) static void crashBySegv()
{
    volatile int* volatile target = nullptr; // volatile store: must not be optimized away
    *target = 1;
}

// crasher segv|abort|segv-racing [token]; segv-racing crashes while another thread keeps switching the
// token between the one given and "x".
int main(int argc, char** argv)
{
    if (argc < 2 || !CrashDump::install("v3.2.54", "reporter"))
        return 2;
    if (argc > 2)
        CrashDump::setToken(argv[2]);
    if (std::strcmp(argv[1], "segv-racing") == 0 && argc > 2) {
        const char* token = argv[2];
        std::thread([token] {
            for (;;) {
                CrashDump::setToken("x");
                CrashDump::setToken(token);
            }
        }).detach();
        crashBySegv();
    }
    if (std::strcmp(argv[1], "segv") == 0)
        crashBySegv();
    else if (std::strcmp(argv[1], "abort") == 0)
        std::abort();
    return 3;
}
