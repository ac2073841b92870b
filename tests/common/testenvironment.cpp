// Linked into every test: what a test needs around it is set before main(), so `ctest` in the build folder
// works without scripts/env.sh. WebEngine gets its GPU process off and, only where Chromium's sandbox cannot
// work (as root), the sandbox off; every test gets a HOME of its own, and an XDG_RUNTIME_DIR of mode 0700
// when the session has none.
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <unistd.h>

namespace {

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
