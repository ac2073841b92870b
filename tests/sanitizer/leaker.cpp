// Leaks on purpose. Not a test of the suite: the sanitizer run starts it first and insists that
// LeakSanitizer reports it, so a run that reports nothing cannot hide a sanitizer that does not work.
#include <cstdio>
#include <cstdlib>

namespace {
void* volatile lost = nullptr;
}

int main()
{
    lost = std::malloc(4096);
    lost = nullptr; // the only pointer to the block is gone
    std::puts("leaked 4096 bytes");
    return 0;
}
