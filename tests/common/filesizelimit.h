#pragma once
// A full disk for a helper process of the tests: past the limit every write fails with EFBIG (the signal the
// system sends with it is ignored), as a write to a full disk fails with ENOSPC. It holds for the whole
// process, so only helper processes set it, never a test itself.

#include <csignal>
#include <sys/resource.h>

inline void killAtFileSizeLimit(int)
{
    std::raise(SIGKILL);
}

// killed: the first write past the limit kills the process instead (SIGKILL), as a kill in the middle of a
// save would, at a point the test chooses.
inline bool limitFileSize(rlim_t bytes, bool killed = false)
{
    std::signal(SIGXFSZ, killed ? killAtFileSizeLimit : SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
