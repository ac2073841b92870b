#include "processcontrol.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int sendSignal(pid_t pid, int pidFd, int signal)
{
#ifdef SYS_pidfd_send_signal
    if (pidFd >= 0)
        return int(syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0));
#endif
    return ::kill(pid, signal);
}

std::string exeLink(std::int64_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    return length > 0 && size_t(length) < sizeof buffer ? std::string(buffer, size_t(length)) : std::string();
}

long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

} // namespace

std::unique_ptr<ProcessHandle> ProcessHandle::open(std::int64_t pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return nullptr;
    const int fd = openPidFd(pid_t(pid));
    if (fd < 0 && errno != ENOSYS)
        return nullptr; // gone, or not ours to see
    if (fd < 0 && ::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return nullptr;
    return std::unique_ptr<ProcessHandle>(new ProcessHandle(pid, fd));
}

ProcessHandle::~ProcessHandle()
{
    if (pidFd >= 0)
        ::close(pidFd);
}

std::string ProcessHandle::executable() const
{
    // Read first, then make sure it was still this process: after it ended, the id may name another.
    std::string path = exeLink(id);
    const std::string deleted = " (deleted)"; // the file was replaced or removed while it ran
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return hasEnded() ? std::string() : path;
}

bool ProcessHandle::terminate(bool force)
{
    return sendSignal(pid_t(id), pidFd, force ? SIGKILL : SIGTERM) == 0;
}

bool ProcessHandle::hasEnded() const
{
    if (pidFd >= 0) {
        pollfd watch{pidFd, POLLIN, 0};
        return ::poll(&watch, 1, 0) > 0;
    }
    // Without a pidfd: an ended but unreaped process still answers kill(0), but its "exe" link is gone.
    return exeLink(id).empty();
}

bool ProcessHandle::waitForExit(int timeoutMs) const
{
    const long long deadline = nowMs() + timeoutMs;
    while (!hasEnded()) {
        const long long left = deadline - nowMs();
        if (left <= 0)
            return false;
        if (pidFd >= 0) {
            pollfd watch{pidFd, POLLIN, 0};
            ::poll(&watch, 1, int(left));
        } else {
            ::usleep(useconds_t(std::min(left, 50LL) * 1000));
        }
    }
    return true;
}

void eraseOwnArgument(char* argument)
{
    // explicit_bzero: the compiler may not drop a store that nothing reads afterwards.
    ::explicit_bzero(argument, std::strlen(argument));
}
