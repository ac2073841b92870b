// Preloaded into the updater by the tests (LD_PRELOAD), never shipped: counts the updater's file operations in
// one folder and stops it at a chosen one, by a kill or by a failure of that operation, as a power cut or a
// failing disk would. Set by the environment:
// - ORVANTA_FAULT_DIR: only operations on names in this folder (at any depth) count;
// - ORVANTA_FAULT_PROGRAM: only in a process whose program has this file name (the archiver it starts is left
//   alone);
// - ORVANTA_FAULTS: "N:kill" and "N:fail", comma-separated: at the Nth counted operation (from 1) the process
//   kills itself before doing it, or the operation fails with EIO;
// - ORVANTA_FAULT_LOG: a file that gets a line "N operation path" for each counted operation;
// - ORVANTA_FAULT_FULL: file name prefixes, comma-separated; writes to files of such a name (write, pwrite) fail
//   as on a full disk (ENOSPC);
// - ORVANTA_FAULT_NO_LINKS: set, every hard link in the folder fails as on a file system without them (EPERM);
// - ORVANTA_FAULT_READ_ONLY: set, every counted operation fails as on a disk mounted read-only (EROFS);
// - ORVANTA_FAULT_FOLDER_SYNC: set, a flush of a folder (fsync) fails as on a failing disk (EIO), after the
//   system did it;
// - ORVANTA_FAULT_USER_FREE: bytes; the folder's file system offers an unprivileged writer only these, while
//   its blocks free for root (kept back from users) are a terabyte more;
// - ORVANTA_FAULT_WHILE: a file; the read-only, full-disk and folder-flush faults hold only while it exists, so
//   a test can take them away from a process that goes on.
// Logged, not counted (as "0 sync path"): what is flushed to the disk, a file (fsync) or its file system (syncfs);
// and after each rename that is done, its new name (as "0 onto path").
// Counted: renames, links, removals, folders made and removed, and files created.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

enum class Action { None, Kill, Fail, ReadOnly };

struct Settings {
    bool active = false;
    std::string folder;
    std::string fullPrefix;
    bool noLinks = false;
    bool readOnly = false;
    bool folderSyncFails = false;
    long long userFree = -1;
    std::string whileExists;
    int logFd = -1;
    static constexpr int maxFaults = 8;
    int faultAt[maxFaults] = {};
    Action faultAction[maxFaults] = {};
    int faults = 0;
};

std::atomic<int> counter{0};
// Files being written whose name has the "full disk" prefix, by descriptor.
std::atomic<bool> fullFds[4096];

template <typename Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string programName()
{
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string program(path, length > 0 ? std::size_t(length) : 0);
    return program.substr(program.rfind('/') + 1);
}

void readFaults(Settings& settings, const char* text)
{
    while (text && *text && settings.faults < Settings::maxFaults) {
        char* end = nullptr;
        const long at = std::strtol(text, &end, 10);
        if (!end || *end != ':')
            return;
        settings.faultAt[settings.faults] = int(at);
        settings.faultAction[settings.faults++] = std::strncmp(end + 1, "kill", 4) == 0 ? Action::Kill : Action::Fail;
        text = std::strchr(end, ',');
        text = text ? text + 1 : nullptr;
    }
}

const Settings& settings()
{
    static const Settings read = [] {
        Settings made;
        const char* folder = std::getenv("ORVANTA_FAULT_DIR");
        const char* program = std::getenv("ORVANTA_FAULT_PROGRAM");
        char resolved[PATH_MAX] = {};
        if (!folder || !program || programName() != program || !realpath(folder, resolved))
            return made;
        made.active = true;
        made.folder = resolved;
        readFaults(made, std::getenv("ORVANTA_FAULTS"));
        if (const char* prefix = std::getenv("ORVANTA_FAULT_FULL"))
            made.fullPrefix = prefix;
        made.noLinks = std::getenv("ORVANTA_FAULT_NO_LINKS") != nullptr;
        made.readOnly = std::getenv("ORVANTA_FAULT_READ_ONLY") != nullptr;
        made.folderSyncFails = std::getenv("ORVANTA_FAULT_FOLDER_SYNC") != nullptr;
        if (const char* free = std::getenv("ORVANTA_FAULT_USER_FREE"))
            made.userFree = std::atoll(free);
        if (const char* switchFile = std::getenv("ORVANTA_FAULT_WHILE"))
            made.whileExists = switchFile;
        if (const char* log = std::getenv("ORVANTA_FAULT_LOG"))
            made.logFd = real<int (*)(const char*, int, ...)>("open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        return made;
    }();
    return read;
}

std::string folderOfFd(int dirFd)
{
    char buffer[PATH_MAX] = {};
    if (dirFd == AT_FDCWD)
        return getcwd(buffer, sizeof buffer) ? buffer : "";
    const std::string link = "/proc/self/fd/" + std::to_string(dirFd);
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, std::size_t(length)) : std::string();
}

std::string fullPath(int dirFd, const char* path)
{
    return path[0] == '/' ? std::string(path) : folderOfFd(dirFd) + '/' + path;
}

bool inFolder(const std::string& path)
{
    const std::string& folder = settings().folder;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

void logLine(int index, const char* operation, const std::string& path)
{
    if (settings().logFd < 0)
        return;
    const std::string line = std::to_string(index) + ' ' + operation + ' ' + path + '\n';
    (void)!real<ssize_t (*)(int, const void*, size_t)>("write")(settings().logFd, line.data(), line.size());
}

// Whether the read-only, full-disk and folder-flush faults hold now.
bool diskFaultsHold()
{
    const std::string& switchFile = settings().whileExists;
    return switchFile.empty() || access(switchFile.c_str(), F_OK) == 0;
}

// Logs a flush of what fd names, when that lies in the folder; whether that flush is to fail.
bool noteSynced(int fd)
{
    if (!settings().active)
        return false;
    const std::string path = folderOfFd(fd);
    if (!inFolder(path))
        return false;
    logLine(0, "sync", path);
    struct stat info {};
    return settings().folderSyncFails && diskFaultsHold() && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Logs the new name of a rename that was counted, once it is done.
int noteRenamed(int result, int toFd, const char* to)
{
    if (result == 0 && settings().active && to)
        logLine(0, "onto", fullPath(toFd, to));
    return result;
}

// What a file system in the folder tells of its free blocks, with the user's share set.
void setUserFree(struct statvfs* info, int result, const std::string& path)
{
    const long long free = settings().userFree;
    if (result != 0 || free < 0 || !settings().active || !inFolder(path) || info->f_frsize == 0)
        return;
    info->f_bavail = fsblkcnt_t(free / (long long)info->f_frsize);
    info->f_bfree = info->f_bavail + fsblkcnt_t((1LL << 40) / (long long)info->f_frsize);
}

// Counts the operation when it touches the folder; what the fault (if any) at its place in the count is.
Action count(const char* operation, int dirFd, const char* path)
{
    const Settings& given = settings();
    if (!given.active || !path)
        return Action::None;
    const std::string full = fullPath(dirFd, path);
    if (!inFolder(full))
        return Action::None;
    const int index = ++counter;
    logLine(index, operation, full);
    for (int i = 0; i < given.faults; ++i) {
        if (given.faultAt[i] == index)
            return given.faultAction[i];
    }
    return given.readOnly && diskFaultsHold() ? Action::ReadOnly : Action::None;
}

// True when the operation must fail; a kill never returns.
bool faulted(const char* operation, int dirFd, const char* path)
{
    switch (count(operation, dirFd, path)) {
    case Action::Kill:
        kill(getpid(), SIGKILL);
        return true;
    case Action::Fail:
        errno = EIO;
        return true;
    case Action::ReadOnly:
        errno = EROFS;
        return true;
    case Action::None:
        break;
    }
    return false;
}

// Whether a file of this name (no folder) starts with one of the comma-separated prefixes.
bool hasFullPrefix(const char* name)
{
    const std::string& prefixes = settings().fullPrefix;
    for (std::size_t start = 0; start < prefixes.size();) {
        const std::size_t end = std::min(prefixes.find(',', start), prefixes.size());
        if (end > start && std::strncmp(name, prefixes.c_str() + start, end - start) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void noteCreated(int fd, const char* path)
{
    if (fd < 0 || fd >= 4096 || settings().fullPrefix.empty())
        return;
    const char* slash = std::strrchr(path, '/');
    fullFds[fd] = hasFullPrefix(slash ? slash + 1 : path);
}

int openedAt(const char* operation, int dirFd, const char* path, int flags, mode_t mode, int (*open)(int, const char*, int, ...))
{
    if ((flags & O_CREAT) && faulted(operation, dirFd, path))
        return -1;
    const int fd = open(dirFd, path, flags, mode);
    noteCreated(fd, path);
    return fd;
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

using OpenAt = int (*)(int, const char*, int, ...);

// A write to a file of the "full disk" name fails as on a full disk.
bool diskFull(int fd)
{
    if (fd < 0 || fd >= 4096 || !fullFds[fd] || !diskFaultsHold())
        return false;
    errno = ENOSPC;
    return true;
}

} // namespace

extern "C" {

int rename(const char* from, const char* to)
{
    return faulted("rename", AT_FDCWD, from)
               ? -1
               : noteRenamed(real<int (*)(const char*, const char*)>("rename")(from, to), AT_FDCWD, to);
}

int renameat(int fromFd, const char* from, int toFd, const char* to)
{
    return faulted("rename", fromFd, from)
               ? -1
               : noteRenamed(real<int (*)(int, const char*, int, const char*)>("renameat")(fromFd, from, toFd, to), toFd, to);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned flags)
{
    return faulted("rename", fromFd, from)
               ? -1
               : noteRenamed(real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromFd, from, toFd,
                                                                                                   to, flags),
                             toFd, to);
}

int link(const char* from, const char* to)
{
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int linkat(int fromFd, const char* from, int toFd, const char* to, int flags)
{
    if (faulted("link", toFd, to))
        return -1;
    if (settings().noLinks && inFolder(fullPath(toFd, to))) {
        errno = EPERM;
        return -1;
    }
    return real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFd, from, toFd, to, flags);
}

int unlink(const char* path)
{
    return faulted("unlink", AT_FDCWD, path) ? -1 : real<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirFd, const char* path, int flags)
{
    return faulted((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", dirFd, path)
               ? -1
               : real<int (*)(int, const char*, int)>("unlinkat")(dirFd, path, flags);
}

int remove(const char* path)
{
    return faulted("remove", AT_FDCWD, path) ? -1 : real<int (*)(const char*)>("remove")(path);
}

int rmdir(const char* path)
{
    return faulted("rmdir", AT_FDCWD, path) ? -1 : real<int (*)(const char*)>("rmdir")(path);
}

int mkdir(const char* path, mode_t mode)
{
    return faulted("mkdir", AT_FDCWD, path) ? -1 : real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dirFd, const char* path, mode_t mode)
{
    return faulted("mkdir", dirFd, path) ? -1 : real<int (*)(int, const char*, mode_t)>("mkdirat")(dirFd, path, mode);
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openedAt("create", AT_FDCWD, path, flags, mode, real<OpenAt>("openat"));
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openedAt("create", AT_FDCWD, path, flags, mode, real<OpenAt>("openat64"));
}

int openat(int dirFd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openedAt("create", dirFd, path, flags, mode, real<OpenAt>("openat"));
}

int openat64(int dirFd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openedAt("create", dirFd, path, flags, mode, real<OpenAt>("openat64"));
}

int mkostemp(char* pattern, int flags)
{
    if (faulted("create", AT_FDCWD, pattern))
        return -1;
    const int fd = real<int (*)(char*, int)>("mkostemp")(pattern, flags);
    noteCreated(fd, pattern);
    return fd;
}

int mkostemp64(char* pattern, int flags)
{
    return mkostemp(pattern, flags);
}

int mkstemp(char* pattern)
{
    return mkostemp(pattern, 0);
}

int mkstemp64(char* pattern)
{
    return mkostemp(pattern, 0);
}

ssize_t write(int fd, const void* data, size_t size)
{
    return diskFull(fd) ? -1 : real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

// The archiver writes each block at its offset.
ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    return diskFull(fd) ? -1 : real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    return diskFull(fd) ? -1 : real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, data, size, offset);
}

int fsync(int fd)
{
    const bool fails = noteSynced(fd);
    const int result = real<int (*)(int)>("fsync")(fd);
    if (!fails)
        return result;
    errno = EIO;
    return -1;
}

int syncfs(int fd)
{
    noteSynced(fd);
    return real<int (*)(int)>("syncfs")(fd);
}

int statvfs(const char* path, struct statvfs* info)
{
    const int result = real<int (*)(const char*, struct statvfs*)>("statvfs")(path, info);
    setUserFree(info, result, fullPath(AT_FDCWD, path));
    return result;
}

int fstatvfs(int fd, struct statvfs* info)
{
    const int result = real<int (*)(int, struct statvfs*)>("fstatvfs")(fd, info);
    setUserFree(info, result, folderOfFd(fd));
    return result;
}

int close(int fd)
{
    if (fd >= 0 && fd < 4096)
        fullFds[fd] = false;
    return real<int (*)(int)>("close")(fd);
}

} // extern "C"
