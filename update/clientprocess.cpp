/*
 * Checks that a process id belongs to the client and asks that process to end. The process is
 * opened first, and both the program check and the request to terminate use that one handle, which
 * the caller gets back to wait on.
 */
#include "clientprocess.h"

#include "mainprogram.h"
#include "processcontrol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace ClientProcess {

bool isClientProgram(const QString& executable, const QString& appDir, const QString& mainExeName)
{
    const QFileInfo program(executable);
    // Canonical paths resolve symbolic links and ".." parts, so two spellings of the same folder
    // compare equal.
    if (QFileInfo(program.absolutePath()).canonicalFilePath() != QFileInfo(appDir).canonicalFilePath())
        return false;
    return mainExeName.isEmpty() ? isMainProgramName(program.fileName()) : program.fileName() == mainExeName;
}

std::shared_ptr<ProcessHandle> end(qint64 pid, const QString& appDir, const QString& mainExeName)
{
    // 1 is the system's first process, never a client.
    if (pid <= 1 || pid == QCoreApplication::applicationPid())
        return nullptr;
    std::shared_ptr<ProcessHandle> process = ProcessHandle::open(pid);
    if (!process) {
        qDebug() << "Failed to open process with pid" << pid;
        return nullptr;
    }
    if (!isClientProgram(QFile::decodeName(process->executable().c_str()), appDir, mainExeName)) {
        qDebug() << "Process" << pid << "is not the client; left alone";
        return nullptr;
    }
    if (!process->terminate(false))
        return nullptr;
    return process;
}

} // namespace ClientProcess
