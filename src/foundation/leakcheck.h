#pragma once
// Sanitizer builds of processes whose application's end unloads libraries that still hold memory: LeakSanitizer
// looks for lost memory once their own objects are gone and before the application ends. Qt WebEngine's
// shut-down drops objects of Chromium's, and closing the X display unloads the GL driver that Qt's X11
// integration loaded, whose globals hold what it learnt of the CPU (on AMD processors): an end-of-process
// check would report both as lost. After this check the process ends without another one. Does nothing in
// other builds, or when leak detection is off.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

inline void checkLeaksBeforeEngineEnds()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}
