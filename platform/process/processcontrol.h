#pragma once
// A handle on another program's running process. On Linux it holds a pidfd, so it keeps naming the
// same process even when its id is reused after it ended.

#include <cstdint>
#include <memory>
#include <string>

class ProcessHandle {
public:
    // Null when no such process runs or it may not be inspected.
    static std::unique_ptr<ProcessHandle> open(std::int64_t pid);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Absolute path of the program it runs; empty once it has ended.
    std::string executable() const;
    // Asks it to end; force ends it at once. False when the request could not be delivered.
    bool terminate(bool force);
    // True when it has ended within timeoutMs (an unreaped process counts as ended).
    bool waitForExit(int timeoutMs) const;

private:
    ProcessHandle(std::int64_t pid, int fd) : id(pid), pidFd(fd) {}
    bool hasEnded() const;

    std::int64_t id;
    int pidFd; // -1 where the kernel has no pidfd: then the id is used directly
};

// Overwrites an argument of this process's own command line in place, so `ps` and /proc/<pid>/cmdline no
// longer show it to other users. Copy it first.
void eraseOwnArgument(char* argument);
