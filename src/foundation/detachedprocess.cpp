/*
 * Launches a program that can outlive its caller, by one of two routes chosen at compile time. On
 * Unix the arguments and environment are first encoded into byte arrays, then posix_spawnp gets
 * raw pointers into them, and a detached thread waits for the child. Elsewhere QProcess does the
 * start.
 */
#include "detachedprocess.h"

#include <QFile>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

namespace {

// Pointers into `texts`, ended by a null pointer, as exec wants them.
std::vector<char*> pointersTo(std::vector<QByteArray>& texts)
{
    std::vector<char*> pointers;
    for (QByteArray& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

bool startDetachedProcess(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment)
{
    std::vector<QByteArray> argv{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        argv.push_back(QFile::encodeName(argument));
    std::vector<QByteArray> envp;
    for (const QString& entry : environment.toStringList())
        envp.push_back(entry.toLocal8Bit());
    // Taken only once both vectors are filled: the pointers lead into the byte arrays, which must
    // stay alive and unchanged until the spawn call returns.
    std::vector<char*> args = pointersTo(argv);
    std::vector<char*> env = pointersTo(envp);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // The return value is the error number itself, 0 on success; a program name without a slash is
    // looked up in PATH.
    const int failed = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    if (failed)
        return false;
    // Reaped when it ends, so that it leaves no zombie behind while this process runs on.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
#else
bool startDetachedProcess(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments(arguments);
    return process.startDetached();
}
#endif
