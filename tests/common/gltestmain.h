#pragma once
// main() for tests with OpenGL widgets: every GL widget and window shares one program, so the
// contexts must share objects, as the client's main() arranges. A test that loads real pages (built with
// ORV_LOADS_PAGES) checks for leaks once the test object is gone, before the web engine ends.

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
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);                                  \
        QApplication app(argc, argv);                                                                      \
        return execTestsThenCheckLeaks<TestClass>(argc, argv);                                             \
    }
