// Leaks on purpose. Not a test of the suite: the sanitizer run starts it first and insists that
// LeakSanitizer reports it, so a run that reports nothing cannot hide a sanitizer that does not work.
#include <cstdio>
#include <cstdlib>

int main()
{
    void* volatile lost = std::malloc(4096);
    lost = nullptr;
    std::puts("leaked 4096 bytes");
    return 0;
}
