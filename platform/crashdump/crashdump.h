#pragma once

#include <signal.h>

namespace CrashDump {

// Call once early in main(), on the main thread (it gets the alternate signal stack).
// Resolves the application folder from /proc/self/exe, prepares the dump folder, the reporter path,
// the version argument and the local UTC offset, and installs crashDumpFilter for the fatal signals.
// Returns false if the application folder can't be resolved or the handler can't be installed.
bool install(const char* version, const char* reporterFileName);

// Token handed to the reporter. Safe to call while another thread crashes; never allocates. Callers
// serialise their calls (the login token's setter holds its lock).
void setToken(const char* token);

// "yyyyMMddhhmmss" for utcSeconds shifted by utcOffset seconds; async-signal-safe (the dump file name).
void formatLocalTimestamp(long long utcSeconds, long utcOffset, char (&out)[15]);

} // namespace CrashDump

// Writes the dump, starts the reporter, then lets the process die by the same signal.
void crashDumpFilter(int signal, siginfo_t* info, void* context);
