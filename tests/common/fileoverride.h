#pragma once
// Root ignores a folder's mode; without these capabilities on this thread it does not. Tests of a save that
// fails make a folder read-only and save as if they were an ordinary user.

#include <QStandardPaths>
#include <QStringList>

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

// The same for a program of its own: the command (and its arguments) to start it through, so that as root it
// runs without those capabilities and its file checks are those of any user who owns the file; empty when the
// tests do not run as root. (Another user could not reach a folder of the tests' in a chroot whose root is
// private.)
inline QStringList ownerOnlyRunner()
{
    if (geteuid() != 0)
        return {};
    return {QStandardPaths::findExecutable(QStringLiteral("setpriv")), QStringLiteral("--bounding-set=-dac_override,-dac_read_search")};
}
