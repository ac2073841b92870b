/*
 * Keeps one runtime per process, created on the first getInstance() call; init() just sets a flag
 * and returns 0.
 */
#include "swplay.h"

SWRuntime* SWRuntime::getInstance()
{
    static SWRuntime instance;
    return &instance;
}

int SWRuntime::init(int, const char*)
{
    initialized_ = true;
    return 0;
}

bool SWRuntime::initialized() const
{
    return initialized_;
}
