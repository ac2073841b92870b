// Every window the client places lands wholly on the screen's available area, as the X server shows it:
// under a window manager and without one, on a small screen and a large one (the test runs in each). The
// positions the client gives stay where they fit.

#include "gltestmain.h"
#include "appoptions.h"
#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "mainwindowfixture.h"
#include "mybutton.h"
#include "phone.h"
#include "phonepanel.h"
#include "screenframe.h"
#include "secondaryarrangement.h"
#include "visualcheck.h"

using namespace mainwindowfixture;

namespace {

constexpr int phoneCount = 3;

std::shared_ptr<Phone> tileOf(const QString& id)
{
    return Device::DeviceManager::instance()->getPhone(id);
}

template <typename T>
T* part(QWidget* window, const char* name)
{
    return window->findChild<T*>(QLatin1String(name));
}

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList deviceIds;

    ControlWindowDialog* mainControl() { return window->mainControlWindow(); }
    QMap<QString, QPointer<ControlWindowDialog>> secondaries() { return window->secondaryWindows(); }

    // A double click on the phone's tile on the wall, as the user gives it.
    void doubleClickTile(const QString& id)
    {
        auto* wall = part<PhonePanel>(window.get(), "graphicsView_table");
        const std::shared_ptr<Phone> tile = tileOf(id);
        wall->ensureVisible(tile.get());
        QTest::mouseDClick(wall->viewport(), Qt::LeftButton, Qt::NoModifier,
                           wall->mapFromScene(tile->sceneBoundingRect().center()));
    }

    void holdInMainControl(const QString& id)
    {
        QTRY_VERIFY_WITH_TIMEOUT((doubleClickTile(id), mainControl()->controlPhoneId() == id), 15000);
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
        visualcheck::keepScreen(QStringLiteral("placement_main_window"));
    }

    // Where a double click opens it, and after a turn to landscape and back.
    void controlWindowFromTheWall()
    {
        holdInMainControl(deviceIds.at(0));
        QTRY_VERIFY_ON_SCREEN(mainControl());
        visualcheck::keepScreen(QStringLiteral("placement_control_window"));
        QTest::mouseClick(part<MyButton>(mainControl(), "btn_clockwise"), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(mainControl()->width() > mainControl()->height(), 15000);
        QTRY_VERIFY_ON_SCREEN(mainControl());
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
        visualcheck::keepScreen(QStringLiteral("placement_docked"));
        AppOptions::instance().rb_main_float.set(true);
        QVERIFY(QTest::qWaitForWindowExposed(mainControl()));
        QTRY_VERIFY_ON_SCREEN(mainControl());
        visualcheck::keepScreen(QStringLiteral("placement_floating"));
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
        }
        visualcheck::keepScreen(QStringLiteral("placement_secondaries_%1").arg(mode));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "arrangeSecondaryWindows", Q_ARG(int, CloseSecondaries)));
        QTRY_VERIFY(secondaries().isEmpty());
    }
};

ORV_GL_TEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
