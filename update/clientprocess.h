#pragma once
// Ending the running client before its files are replaced. Only a process whose program is the main
// program in the application folder is ever touched.

#include <QString>

#include <memory>

class ProcessHandle;

namespace ClientProcess {

// True when `executable` is the main program in appDir: the file mainExeName when one is given,
// otherwise any program there named like a main program.
bool isClientProgram(const QString& executable, const QString& appDir, const QString& mainExeName);

// Asks the client with this id to end and hands back the process to wait for. Null, and nothing is
// done, when the id is out of range, this program's own, or not the client (gone or another program).
std::shared_ptr<ProcessHandle> end(qint64 pid, const QString& appDir, const QString& mainExeName);

} // namespace ClientProcess
