// The signed-in main window closed while a change of "set.ini" cannot be saved (a folder stands at its lock):
// the window saves it once more, and tells in one box, over the window, whole and stacked above it as the X
// server shows them (under window managers, with a panel), which file lost its change and why; once answered,
// the window goes. With nothing left unsaved it goes without a box.

#include "gltestmain.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "settingsfile.h"
#include "mymessagebox.h"
#include "switchbutton.h"
#include "visualcheck.h"

#include <QDir>
#include <QLabel>
#include <QScopeGuard>

// After Qt's headers: X11's macros (None) clash with their names.
#include "screenframe.h"

using namespace mainwindowfixture;

class TestMainWindowExit : public QObject {
    Q_OBJECT
    Fixture f;

private slots:
    void initTestCase() { f.start(); }

    void init() { f.prepare(); }

    // The change a test could not save is saved before its folder goes: the next window's end would name it.
    void cleanup()
    {
        QDir().rmdir(QStringLiteral("set.ini.lock"));
        QVERIFY(changeSettings(QStringLiteral("set.ini"), nullptr));
    }

    void unsavedChangeIsToldAboveTheWindow()
    {
        const std::unique_ptr<MainWindow> window = signedInWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(QDir().mkdir(QStringLiteral("set.ini.lock")));
        auto* groupsSwitch = window->findChild<SwitchButton*>(QStringLiteral("SB_OnlySelected"));
        QTest::mouseClick(groupsSwitch, Qt::LeftButton);
        QString told;
        bool asked = false;
        QObject answering; // the box is looked for while this test runs
        onModal(&answering, [&](QWidget* modal) {
            asked = true;
            const auto answer = qScopeGuard([modal] { modal->close(); });
            auto* box = qobject_cast<MyMessageBox*>(modal);
            QVERIFY(box);
            told = box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
            QTRY_VERIFY_ON_SCREEN(box);
            QTRY_VERIFY_STACKED_ABOVE(box, window.get());
            VERIFY_LOOKS_RIGHT(box);
            screenframe::paintAsShown();
            visualcheck::keepScreen(QStringLiteral("exit_unsaved_changes"));
        });
        window->close();
        QVERIFY(asked);
        QCOMPARE(told, QStringLiteral("以下文件中的更改未能保存，退出后将会丢失：\n"
                                      "无法保存“%1”：无法使用锁文件“set.ini.lock”（同名的是一个文件夹）。")
                           .arg(QDir::current().filePath(QStringLiteral("set.ini"))));
        QVERIFY(!window->isVisible());
    }

    void nothingUnsavedGoesWithoutABox()
    {
        const std::unique_ptr<MainWindow> window = signedInWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseClick(window->findChild<SwitchButton*>(QStringLiteral("SB_OnlySelected")), Qt::LeftButton);
        QString asked;
        QObject answering;
        onModal(&answering, [&asked](QWidget* modal) {
            asked = modal->windowTitle();
            modal->close();
        });
        window->close();
        QVERIFY(!window->isVisible());
        QCOMPARE(asked, QString());
    }
};

ORV_GL_TEST_MAIN(TestMainWindowExit)
#include "tst_mainwindowexit.moc"
