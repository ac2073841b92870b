#pragma once
// A full disk for a helper process of the tests: past the limit every write fails with EFBIG (the signal the
// system sends with it is ignored), as a write to a full disk fails with ENOSPC. It holds for the whole
// process, so only helper processes set it, never a test itself.

#include <csignal>
#include <sys/resource.h>

inline bool limitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
