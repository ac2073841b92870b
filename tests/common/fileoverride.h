#pragma once
// Root ignores a folder's mode; without these capabilities on this thread it does not. Tests of a save that
// fails make a folder read-only and save as if they were an ordinary user.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

struct WithoutFileOverride {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;
    WithoutFileOverride()
    {
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutFileOverride()
    {
        if (dropped)
            syscall(SYS_capset, &header, saved);
    }
};
