// Every window the client places lands wholly on the screen's available area, as the X server shows it:
// under a window manager and without one, on a small screen and a large one (the test runs in each). The
// positions the client gives stay where they fit.

#include "gltestmain.h"
#include "appoptions.h"
#include "clips.h"
#include "controlwindowdialog.h"
#include "controlwindowqopengl.h"
#include "devicemanager.h"
#include "floatingwindow.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "mybutton.h"
#include "onlincontact.h"
#include "phone.h"
#include "phonepanel.h"
#include "pwindowsizefix.h"
#include "screenframe.h"
#include "secondaryarrangement.h"
#include "viewmouse.h"
#include "visualcheck.h"

#include <QCheckBox>

using namespace mainwindowfixture;

namespace {

constexpr int phoneCount = 3;

template <typename T>
T* part(QWidget* window, const char* name)
{
    return window->findChild<T*>(QLatin1String(name));
}

// Logs where the X server shows `widget`'s window; a picture of the screen taken next shows it as it is.
void landed(const char* what, const QWidget* widget)
{
    const QRect shown = screenframe::shownAt(widget);
    qInfo("%s at (%d,%d) %dx%d", what, shown.x(), shown.y(), shown.width(), shown.height());
    screenframe::paintAsShown();
}

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList deviceIds;

    ControlWindowDialog* mainControl() { return window->mainControlWindow(); }
    QMap<QString, QPointer<ControlWindowDialog>> secondaries() { return window->secondaryWindows(); }

    // Back where a user finds it, for the next test.
    static void moveOnScreenCentre(QWidget* control)
    {
        const QRect area = screenframe::available();
        control->move(area.center() - QPoint(control->width() / 2, control->height() / 2));
    }

    void holdInMainControl(const QString& id)
    {
        QTRY_VERIFY_WITH_TIMEOUT((doubleClickTile(window.get(), id), mainControl()->controlPhoneId() == id), 15000);
        QVERIFY(QTest::qWaitForWindowExposed(mainControl()));
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.addStreamingPhones(phoneCount, deviceIds);
        f.prepare();
        AppOptions::instance().rb_main_float.set(true);
        window = signedInWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        waitForRows(deviceIds);
        for (const QString& id : qAsConst(deviceIds)) {
            QVERIFY(QMetaObject::invokeMethod(listRow(id).data(), "pSetChecked", Q_ARG(bool, true)));
            QTRY_VERIFY_WITH_TIMEOUT(tileOf(id) && tileOf(id)->isSucReconnect(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(tileOf(id)->pictureWidget()->frameSize().width() > 0, 10000);
        }
    }

    void cleanupTestCase() { window.reset(); }

    void mainWindow()
    {
        QTRY_VERIFY_ON_SCREEN(window.get());
        landed("main window", window.get());
        visualcheck::keepScreen(QStringLiteral("placement_main_window"));
    }

    // Where a double click opens it, and after a turn to landscape and back.
    void controlWindowFromTheWall()
    {
        holdInMainControl(deviceIds.at(0));
        QTRY_VERIFY_ON_SCREEN(mainControl());
        landed("control window", mainControl());
        visualcheck::keepScreen(QStringLiteral("placement_control_window"));
        QTest::mouseClick(part<MyButton>(mainControl(), "btn_clockwise"), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(mainControl()->width() > mainControl()->height(), 15000);
        QTRY_VERIFY_ON_SCREEN(mainControl());
        auto* picture = part<ControlWindowQOpenGL>(mainControl(), "widget");
        QTRY_VERIFY_WITH_TIMEOUT(picture->getFrameSize().width() > picture->getFrameSize().height(), 15000);
        landed("control window in landscape", mainControl());
        visualcheck::keepScreen(QStringLiteral("placement_control_window_landscape"));
        QTest::mouseClick(part<MyButton>(mainControl(), "btn_clockwise"), Qt::RightButton, {}, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(mainControl()->width() < mainControl()->height(), 15000);
        QTRY_VERIFY_ON_SCREEN(mainControl());
    }

    // Docked into the main window and floating again.
    void controlWindowDockedAndFloating()
    {
        holdInMainControl(deviceIds.at(0));
        AppOptions::instance().rb_main_float.set(false);
        QTRY_VERIFY(window->isMaximized());
        QTRY_VERIFY_ON_SCREEN(window.get());
        landed("main window, control docked", window.get());
        visualcheck::keepScreen(QStringLiteral("placement_docked"));
        AppOptions::instance().rb_main_float.set(true);
        QVERIFY(QTest::qWaitForWindowExposed(mainControl()));
        QTRY_VERIFY_ON_SCREEN(mainControl());
        landed("control window floating again", mainControl());
        visualcheck::keepScreen(QStringLiteral("placement_floating"));
    }

    // Dragged by the user half off the screen's bottom-right corner: what the control window opens over or
    // beside itself still lands on the screen.
    void besideAControlWindowAtTheEdge()
    {
        holdInMainControl(deviceIds.at(0));
        ControlWindowDialog* control = mainControl();
        const QRect area = screenframe::available();
        const QPoint dragged(area.right() - control->width() / 3, area.bottom() - control->height() / 2);
        control->move(dragged);
        QTRY_COMPARE(control->pos(), dragged);

        // The toast holds its own event loop until it closes.
        QString toastOffScreen = QStringLiteral("never shown");
        onModal(this, [&toastOffScreen](QWidget* toast) {
            [[maybe_unused]] const bool placed =
                QTest::qWaitFor([toast] { return screenframe::offScreen(toast).isEmpty(); }, 10000);
            toastOffScreen = screenframe::offScreen(toast);
            landed("toast", toast);
            if (QTest::qWaitForWindowExposed(toast))
                toast->repaint(); // on the X screen before it is kept
            visualcheck::keepScreen(QStringLiteral("placement_toast_at_the_edge"));
            toast->close();
        });
        control->showMsg(QStringLiteral("已复制"));
        QCOMPARE(toastOffScreen, QString());

        emit control->PasteSig(control->controlPhoneId());
        Clips* paste = window->clipsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(paste));
        QTRY_VERIFY_ON_SCREEN(paste);
        landed("paste tool", paste);
        visualcheck::keepScreen(QStringLiteral("placement_paste_tool_at_the_edge"));
        paste->hide();

        QTest::mouseClick(part<MyButton>(control, "btn_form"), Qt::LeftButton, {}, QPoint(5, 5));
        auto* sizes = control->findChild<PWindowSizeFix*>();
        QVERIFY(sizes);
        QVERIFY(QTest::qWaitForWindowExposed(sizes));
        QTRY_VERIFY_ON_SCREEN(sizes);
        landed("size popup", sizes);
        sizes->close();
        moveOnScreenCentre(control);
    }

    // The page a control window opens for a new phone, over the screen's centre.
    void newPhonePage()
    {
        holdInMainControl(deviceIds.at(0));
        emit mainControl()->newPhoneSig(mainControl()->controlPhoneId());
        OnlinContact* page = window->pagePopup();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QTRY_VERIFY_ON_SCREEN(page);
        landed("new-phone page", page);
        visualcheck::keepScreen(QStringLiteral("placement_new_phone_page"));
        page->close();
    }

    // The announcements, in the popup the user left at the screen's right edge while it was narrow.
    void announcementsWhereTheNarrowPopupWas()
    {
        QVERIFY(QMetaObject::invokeMethod(window.get(), "transPhone"));
        OnlinContact* page = window->pagePopup();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        const QRect area = screenframe::available();
        page->move(area.right() + 1 - page->width(), area.top());
        QTRY_COMPARE(screenframe::shownAt(page).topLeft(), page->pos());
        QVERIFY(QMetaObject::invokeMethod(window.get(), "showAnnouncement"));
        QTRY_VERIFY(page->width() > area.width() / 2);
        QTRY_VERIFY_ON_SCREEN(page);
        landed("announcements", page);
        visualcheck::keepScreen(QStringLiteral("placement_announcements"));
        page->close();
    }

    // The tool strip beside a selected tile, the tile near the screen's bottom edge.
    void toolStrip()
    {
        AppOptions::instance().cb_directOp.set(true);
        auto* wall = part<PhonePanel>(window.get(), "graphicsView_table");
        const std::shared_ptr<Phone> tile = tileOf(deviceIds.at(0));
        wall->ensureVisible(tile.get());
        viewmouse::click(wall, wall->mapFromScene(tile->mapToScene(QPointF(50, 5))));
        FloatingWindow* strip = window->toolStripWindow();
        QVERIFY(QTest::qWaitForWindowExposed(strip));
        QTRY_VERIFY_ON_SCREEN(strip);
        landed("tool strip", strip);
        visualcheck::keepScreen(QStringLiteral("placement_tool_strip"));
        AppOptions::instance().cb_directOp.set(false);
    }

    void secondaryWindows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("joined") << int(JoinSecondaries);
        QTest::newRow("tiled") << int(TileSecondaries);
        QTest::newRow("stacked") << int(StackSecondaries);
    }

    void secondaryWindows()
    {
        QFETCH(int, mode);
        for (const QString& id : deviceIds.mid(1))
            QVERIFY(QMetaObject::invokeMethod(window.get(), "mulitActSlot", Q_ARG(QString, id), Q_ARG(bool, true)));
        QTRY_COMPARE(secondaries().size(), phoneCount - 1);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "arrangeSecondaryWindows", Q_ARG(int, mode)));
        for (const QPointer<ControlWindowDialog>& opened : secondaries()) {
            QVERIFY(QTest::qWaitForWindowExposed(opened));
            QTRY_VERIFY_ON_SCREEN(opened.data());
            landed(QTest::currentDataTag(), opened.data());
        }
        visualcheck::keepScreen(QStringLiteral("placement_secondaries_%1").arg(mode));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "arrangeSecondaryWindows", Q_ARG(int, CloseSecondaries)));
        QTRY_VERIFY(secondaries().isEmpty());
    }
};

ORV_GL_TEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
