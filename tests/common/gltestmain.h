#pragma once
// main() for tests with OpenGL widgets: every GL widget and window shares one program, so the
// contexts must share objects, as the client's main() arranges.

#include <QApplication>
#include <QtTest>

#define ORV_GL_TEST_MAIN(TestClass)                                                                        \
    int main(int argc, char** argv)                                                                        \
    {                                                                                                      \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);                                  \
        QApplication app(argc, argv);                                                                      \
        TestClass test;                                                                                    \
        return QTest::qExec(&test, argc, argv);                                                            \
    }
