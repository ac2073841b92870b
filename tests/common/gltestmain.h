#pragma once
// main() for tests of the client's windows: Qt is prepared as the client's main() prepares it (contexts that
// share objects, the screen's own scale factor). A test that loads real pages (built with
// ORV_LOADS_PAGES) checks for leaks once the test object is gone, before the web engine ends.

#include "clientstart.h"

#include <QApplication>
#include <QtTest>

#ifdef ORV_LOADS_PAGES
#include "leakcheck.h"
#define ORV_CHECK_LEAKS_BEFORE_ENGINE_ENDS() checkLeaksBeforeEngineEnds()
#else
#define ORV_CHECK_LEAKS_BEFORE_ENGINE_ENDS()
#endif

// Runs the tests of a TestClass made here, then checks for leaks (see above). The application exists.
template <typename TestClass>
int execTestsThenCheckLeaks(int argc, char** argv)
{
    int code = 0;
    {
        TestClass test;
        code = QTest::qExec(&test, argc, argv);
    }
    ORV_CHECK_LEAKS_BEFORE_ENGINE_ENDS();
    return code;
}

#define ORV_GL_TEST_MAIN(TestClass)                                                                        \
    int main(int argc, char** argv)                                                                        \
    {                                                                                                      \
        prepareClientQt();                                                                                 \
        QApplication app(argc, argv);                                                                      \
        return execTestsThenCheckLeaks<TestClass>(argc, argv);                                             \
    }
