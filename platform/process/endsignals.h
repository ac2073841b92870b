#pragma once
// The requests to end that reach the process as signals: SIGTERM (a desktop's logout, systemd, kill), SIGHUP (the
// terminal that started it closed) and SIGINT (Ctrl+C there). Their handler only writes the signal's number to a
// pipe, as little else is safe in a handler; the program's event loop watches the pipe's other end and ends the
// program its own way.

// Installs the handlers, once: the end of the pipe to watch, readable while a request waits. -1 when no pipe
// could be made: the signals then keep their default action.
int watchEndSignals();
// The number of the next request waiting on `fd`, 0 when none waits. Never blocks.
int takeEndSignal(int fd);
// "SIGTERM", "SIGHUP" or "SIGINT".
const char* endSignalName(int signal);
