#pragma once
// Sanitizer builds of processes that load web pages: LeakSanitizer looks for lost memory once their own
// objects are gone and before the application ends, since Qt WebEngine's shut-down drops objects of
// Chromium's that the end-of-process check would report as lost. After this check the process ends without
// another one. Does nothing in other builds, or when leak detection is off.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

inline void checkLeaksBeforeEngineEnds()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}
