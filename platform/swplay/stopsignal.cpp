/*
 * Pairs an atomic flag with a non-blocking pipe: raising leaves a byte in it so that poll() wakes,
 * and resetting drains it.
 */
#include "stopsignal.h"

#include <fcntl.h>
#include <unistd.h>

StopSignal::StopSignal()
{
    if (::pipe(m_pipe) != 0)
        return;
    for (int fd : m_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
}

StopSignal::~StopSignal()
{
    for (int fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void StopSignal::raise()
{
    m_raised = true;
    const char byte = 1;
    // When the pipe is full this write fails, but the bytes already there keep fd() readable.
    [[maybe_unused]] const ssize_t written = ::write(m_pipe[1], &byte, 1);
}

void StopSignal::reset()
{
    char bytes[64];
    // Many raises may have left many bytes; the loop ends because a non-blocking read of an empty
    // pipe fails instead of waiting.
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    m_raised = false;
}
