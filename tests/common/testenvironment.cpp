// Linked into every test: what a test needs around it is set before main(), so `ctest` in the build folder
// works without scripts/env.sh. WebEngine gets its GPU process off and, only where Chromium's sandbox cannot
// work (as root), the sandbox off; every test gets a HOME of its own, and an XDG_RUNTIME_DIR of mode 0700
// when the session has none, and no session bus. A test still running when ORV_TEST_HANG_MS have passed prints
// its threads' stacks.
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The stack of every thread through gdb, the main thread last and deepest: a CI log keeps the head and the
// tail of a failing test's output, and the main thread is the one a hang is usually about.
void printStacks()
{
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0); // gdb runs as our child
    const std::string command = "gdb -p " + std::to_string(getpid())
        + " -batch -nx -q -iex 'set print thread-events off' -ex 'thread apply all bt 12'"
          " -ex 'echo \\n=== main thread ===\\n' -ex 'thread apply 1 bt 40' </dev/null >&2";
    std::fputs("\n=== the test is still running near its time limit: stacks of its threads ===\n", stderr);
    if (std::system(command.c_str()) != 0)
        std::fputs("(gdb could not print the stacks)\n", stderr);
    std::fputs("=== end of stacks ===\n", stderr);
}

// Runs for the whole process, so a hang outside a test function (clean-up, the engine's end) is caught too.
void watchForHang()
{
    const int limitMs = qEnvironmentVariableIntValue("ORV_TEST_HANG_MS");
    if (limitMs <= 0)
        return;
    std::thread([limitMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(limitMs));
        printStacks();
        // QtTest would answer the abort with a dump of its own, every local variable of every thread.
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }).detach();
}

class TestEnvironment {
public:
    TestEnvironment()
    {
        if (geteuid() == 0)
            setUnlessSet("QTWEBENGINE_DISABLE_SANDBOX", "1");
        setUnlessSet("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        if (home.isValid())
            qputenv("HOME", QFile::encodeName(home.path()));
        if (runtime.isValid()) // made with mode 0700, as Qt wants
            setUnlessSet("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // The first shown window asks for the session bus (accessibility). Without an address libdbus forks
        // the test to launch one; under AddressSanitizer that child can hang on an allocator lock that another
        // thread held at the fork, and the test with it. No test needs a bus, nor the developer's own.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        watchForHang();
    }

private:
    static void setUnlessSet(const char* name, const QByteArray& value)
    {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, value);
    }

    QTemporaryDir home;
    QTemporaryDir runtime;
};

const TestEnvironment environment;

} // namespace
