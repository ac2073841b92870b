// The paste command of a signed-in main window over two streaming phones: the paste tool, created hidden,
// docks beside whichever control window asked last and follows only that one; closing it hides the tool;
// the counters refresh its targets; the clipboard history polls from the wiring on and stops at shut-down.

#include "gltestmain.h"
#include "clipmonitor.h"
#include "clips.h"
#include "controlwindowdialog.h"
#include "mainwindowfixture.h"
#include "phone.h"
#include "phonefarm.h"
#include "servicedevices.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace mainwindowfixture;

namespace {

// Expected docking spot: the tool's left edge touches the control window's right edge, with both
// centred on the same height. A control at (100,50) of 400x800 and a tool 300 high give (500,
// 50+400-150) = (500,300). Each half is truncated on its own, so an odd height can differ by a
// pixel from halving the difference.
QPoint beside(const QWidget* control, const QWidget* tool)
{
    return QPoint(control->x() + control->width(), control->y() + control->height() / 2 - tool->height() / 2);
}

} // namespace

class TestMainWindowPaste : public QObject {
    Q_OBJECT
    Fixture f;
    // Declared after the fixture, so it is destroyed before it even if cleanup never ran.
    std::unique_ptr<MainWindow> window;
    QStringList deviceIds;

    Clips* tool() { return window->clipsWindow(); }

    // Runs the slot by name, then looks the window up by device id; an id without a window yields
    // null, which the caller has to check.
    ControlWindowDialog* openSecondary(const QString& id)
    {
        QMetaObject::invokeMethod(window.get(), "mulitActSlot", Q_ARG(QString, id), Q_ARG(bool, true));
        return window->secondaryWindows().value(id);
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.addStreamingPhones(2, deviceIds);
        f.prepare();
        window = signedInWindow();
        showWithCheckedTiles(*window, deviceIds);
    }

    // The process end stops the poll.
    void cleanupTestCase()
    {
        // Destroyed here rather than with the test object, so that the monitor can still be
        // checked afterwards.
        window.reset();
        QVERIFY(!ClipMonitor::instance()->isRunning());
    }

    void toolIsCreatedHiddenAndTheHistoryPolls()
    {
        QVERIFY(tool());
        QVERIFY(!tool()->isVisible());
        // Without a parent the tool is a window of its own, so its position is in screen
        // coordinates, like those `beside` computes from.
        QVERIFY(!tool()->parent());
        QVERIFY(ClipMonitor::instance()->isRunning());
    }

    void toolDocksBesideTheLastWindowThatAsked()
    {
        ControlWindowDialog* main = window->mainControlWindow();
        main->paste();
        QVERIFY(tool()->isVisible());
        QCOMPARE(tool()->pos(), beside(main, tool()));

        ControlWindowDialog* first = openSecondary(deviceIds.at(0));
        ControlWindowDialog* second = openSecondary(deviceIds.at(1));
        QVERIFY(first && second);
        QTRY_COMPARE(first->controlPhoneId(), deviceIds.at(0));
        QTRY_COMPARE(second->controlPhoneId(), deviceIds.at(1));
        first->paste();
        QCOMPARE(tool()->pos(), beside(first, tool()));
        second->paste();
        QCOMPARE(tool()->pos(), beside(second, tool()));
        // One device, although two phones are connected: the targets are those of the window that
        // asked last.
        QTRY_COMPARE(tool()->findChild<QPushButton*>(QStringLiteral("pushButton_num"))->text(),
                     QStringLiteral("设备数量：1"));

        // Only the last window that asked drives the tool.
        const QPoint docked = tool()->pos();
        const QPoint firstAt = first->pos() + QPoint(30, 30);
        first->move(firstAt);
        QTRY_COMPARE(first->pos(), firstAt);
        // Lets pending move events reach the tool first; otherwise the unchanged position would
        // prove nothing.
        QCoreApplication::processEvents();
        QCOMPARE(tool()->pos(), docked);
        const QPoint secondAt = second->pos() + QPoint(40, 20);
        second->move(secondAt);
        QTRY_COMPARE(second->pos(), secondAt);
        QTRY_COMPARE(tool()->pos(), beside(second, tool()));

        first->close();
        // Same here: a hide triggered by the wrong window must have had its chance to happen.
        QCoreApplication::processEvents();
        QVERIFY(tool()->isVisible());
        second->close();
        QTRY_VERIFY(!tool()->isVisible());
    }

    void counterRefreshRebuildsTheTargets()
    {
        tool()->show();
        auto* timer = tool()->findChild<QTimer*>(QStringLiteral("targetTimer"));
        QSignalSpy rebuilds(timer, &QTimer::timeout);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "doUpdateDevNums"));
        QVERIFY(rebuilds.wait(10000));
        tool()->hide();
    }

};

ORV_GL_TEST_MAIN(TestMainWindowPaste)
#include "tst_mainwindowpaste.moc"
