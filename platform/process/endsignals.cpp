/*
 * Turns SIGTERM, SIGHUP and SIGINT into bytes on a non-blocking pipe. watchEndSignals makes the
 * pipe before it installs the handler, so passOn finds a valid write end; takeEndSignal then takes
 * one byte per request on the reading side.
 */
#include "endsignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int endSignals[] = {SIGTERM, SIGHUP, SIGINT};

int requestPipe[2] = {-1, -1};

void passOn(int signal)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds requests enough to end.
    [[maybe_unused]] const ssize_t written = ::write(requestPipe[1], &number, 1);
    errno = saved;
}

} // namespace

int watchEndSignals()
{
    if (requestPipe[0] >= 0)
        return requestPipe[0];
    if (::pipe2(requestPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        requestPipe[0] = requestPipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = passOn;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : endSignals)
        ::sigaction(signal, &action, nullptr);
    return requestPipe[0];
}

int takeEndSignal(int fd)
{
    unsigned char number = 0;
    // No signal has the number 0, so it can stand for an empty pipe.
    return ::read(fd, &number, 1) == 1 ? number : 0;
}

const char* endSignalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal";
    }
}
