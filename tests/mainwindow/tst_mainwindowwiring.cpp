// The wired main window against the test service with the real scanner: rows and counts from the scans, the
// counter line and its debounce, the status strip shown whole, the synchronisation switches, the wall's options
// and the hiding of the main control window.

#include "gltestmain.h"
#include "appoptions.h"
#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "floatnumwidget.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "mycheckbox.h"
#include "phonepanel.h"
#include "servicedevices.h"
#include "setting.h"
#include "statnums.h"
#include "switchbutton.h"
#include "visualcheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

using namespace mainwindowfixture;

namespace {

// Status bits of the five rows: online, maintenance, expiring, fault, offline.
const int rowStatuses[] = {0, 0x10, 1, 2, 8};

QString labelText(MainWindow* window, const char* name)
{
    return window->findChild<QLabel*>(QLatin1String(name))->text();
}

void reportScan(MainWindow* window, const DeviceCount& counts)
{
    QVERIFY(QMetaObject::invokeMethod(window, "refreshCloudPhoneNum", Q_ARG(bool, false), Q_ARG(DeviceCount, counts)));
}

void setCounts(MainWindow* window, int total, int online, int selected)
{
    QVERIFY(QMetaObject::invokeMethod(window, "updateDevNums", Q_ARG(int, total), Q_ARG(int, online),
                                      Q_ARG(int, selected)));
}

} // namespace

class TestMainWindowWiring : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;

    QString counterLabel() { return labelText(window.get(), "label_sta"); }
    Setting* settings() { return window->findChild<Setting*>(); }
    SwitchButton* sameSwitch() { return window->findChild<SwitchButton*>(QStringLiteral("SB_Same")); }
    ControlWindowDialog* control() { return window->mainControlWindow(); }
    PhonePanel* wall() { return window->findChild<PhonePanel*>(QStringLiteral("graphicsView_table")); }

private slots:
    void initTestCase()
    {
        f.start();
        f.service.devices().addRows(int(std::size(rowStatuses)));
        const QStringList ids = f.service.devices().ids();
        for (int i = 0; i < ids.size(); ++i)
            f.service.devices().setStatus(ids.at(i), rowStatuses[i]);
    }

    // The first scan's counts have reached the counter line, so none of them comes after a test's own.
    void init()
    {
        f.prepare();
        window = signedInWindow();
        QTRY_VERIFY_WITH_TIMEOUT(counterLabel().contains(QStringLiteral(
                                     "总设备：</span><span style='font-size:14px; font-weight:bold; color:#a0a0a4;'>5</span>")),
                                 15000);
    }

    void cleanup() { window.reset(); }

    // The scanner's reports arrive on the GUI thread: every row reaches the registry and the list, and the
    // status strip shows the scan's five counts (the counter line's total is awaited by init).
    void scansReachTheViews()
    {
        QTRY_COMPARE_WITH_TIMEOUT(Device::DeviceManager::instance()->getDeviceList().size(), 5, 15000);
        for (const QString& id : f.service.devices().ids()) {
            QSharedPointer<Device::DevicePhone> dev;
            QVERIFY(Device::DeviceManager::instance()->getDeviceById(id, dev));
            QTRY_VERIFY(dev->getListItem());
        }
        StatNums* strip = window->findChild<StatNums*>();
        const auto stripText = [strip] {
            QStringList texts;
            for (const QLabel* label : strip->findChildren<QLabel*>())
                texts << label->text();
            return texts.join(QLatin1Char('|'));
        };
        QTRY_VERIFY_WITH_TIMEOUT(stripText().contains(QStringLiteral("在线状态: 4台")), 15000);
        for (const char* count : {"维护状态: 1台", "即将到期: 1台", "故障状态: 1台", "离线状态: 1台"})
            QVERIFY2(stripText().contains(QString::fromUtf8(count)), count);
    }

    void counterLineAsWritten()
    {
        setCounts(window.get(), 12, 3, 5);
        const QString expected = QStringLiteral(
            "<div style='text-align:center;'><span style='font-family:微软雅黑; font-size:13px;'>"
            "<span style='color:#808000;'>&#9679;</span><span style='color:#a0a0a4;'>选中：</span>"
            "<span style='font-size:14px; font-weight:bold; color:#a0a0a4;'>5</span>&nbsp;&nbsp;&nbsp;"
            "<span style='color:#00ff00;'>&#9679;</span><span style='color:#a0a0a4;'>已投屏：</span>"
            "<span style='font-size:14px; font-weight:bold; color:#a0a0a4;'>3</span>&nbsp;&nbsp;&nbsp;"
            "<span style='color:#0000ff;'>&#9679;</span><span style='color:#a0a0a4;'>总设备：</span>"
            "<span style='font-size:14px; font-weight:bold; color:#a0a0a4;'>12</span></span></div>");
        QTRY_COMPARE(counterLabel(), expected);
        QCOMPARE(window->findChild<FloatNumWidget*>()->number(), 5); // the badge follows the selection
    }

    // Only the fourth tile frame rate warns, with a box that stays until it is closed.
    void highFrameRateWarns()
    {
        IntOption& frameRate = AppOptions::instance().cBox_min_f_cloud;
        QStringList shown;
        const auto takeBox = [this, &shown] {
            onModal(this, [&shown](QWidget* box) {
                for (const QLabel* label : box->findChildren<QLabel*>())
                    shown << label->text();
                box->close();
            });
        };
        takeBox();
        frameRate.set(3);
        QVERIFY(shown.join(QString()).contains(QStringLiteral("您当前选择的FPS过高")));
        shown.clear();
        for (int level : {2, 1, 0}) {
            frameRate.set(level);
            QVERIFY(!QApplication::activeModalWidget());
        }
        QVERIFY(shown.isEmpty());
    }

    // Calls within 100 ms of each other make one refresh, with the last values; total -1 keeps the total.
    void counterLineIsDebounced()
    {
        setCounts(window.get(), 40, 0, 0);
        QTRY_COMPARE(counterLabel(), MainWindow::counterLine(0, 0, 40));
        for (int selected = 1; selected <= 3; ++selected) {
            setCounts(window.get(), -1, 1, selected);
            QTest::qWait(30);
        }
        QCOMPARE(counterLabel(), MainWindow::counterLine(0, 0, 40)); // not yet: 100 ms after the last call
        QTRY_COMPARE(counterLabel(), MainWindow::counterLine(3, 1, 40));
    }

    // A scan report with the counts of the previous one changes nothing.
    void sameScanCountsChangeNothing()
    {
        StatNums* strip = window->findChild<StatNums*>();
        DeviceCount first;
        first.online = 70;
        reportScan(window.get(), first);
        QVERIFY(labelText(window.get(), "lbl_online").contains(QStringLiteral("70")));
        DeviceCount shownByHand;
        shownByHand.online = 99;
        strip->refresh(shownByHand);
        reportScan(window.get(), first);
        QVERIFY(labelText(window.get(), "lbl_online").contains(QStringLiteral("99")));
    }

    // Every counter of the status strip shows its count whole, up to six digits, in the smallest window too.
    void stripCountsShowWhole_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("0, smallest") << 0 << false;
        QTest::newRow("2000, smallest") << 2000 << false;
        QTest::newRow("99999, smallest") << 99999 << false;
        QTest::newRow("999999, smallest") << 999999 << false;
        QTest::newRow("999999, full screen") << 999999 << true;
    }

    void stripCountsShowWhole()
    {
        QFETCH(int, count);
        QFETCH(bool, fullScreen);
        window->resize(fullScreen ? window->screen()->availableSize() : window->minimumSize());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        reportScan(window.get(), DeviceCount{count, count, count, count, count});
        QVERIFY(labelText(window.get(), "lbl_offline").contains(QStringLiteral("离线状态: %1台").arg(count)));
        // The labels take their new widths at the next layout pass.
        const bool whole = QTest::qWaitFor([this] { return visualcheck::faults(window.get()).isEmpty(); });
        visualcheck::keepPicture(window.get(), QStringLiteral("statnums-") + QLatin1String(QTest::currentDataTag()));
        QVERIFY2(whole, qPrintable(visualcheck::faults(window.get()).join(QStringLiteral("; "))));
    }

    // "SB_Same" and the main control window's "同步" box set both options; each shows their conjunction, and
    // switching one option off in the settings switches the other off through the switch.
    void synchronisationSwitches_data()
    {
        QTest::addColumn<bool>("mouseBefore");
        QTest::addColumn<bool>("keyBefore");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("mouseAfter");
        QTest::addColumn<bool>("keyAfter");
        QTest::newRow("switch on") << false << false << "switch on" << true << true;
        QTest::newRow("switch on, mouse already on") << true << false << "switch on" << true << true;
        QTest::newRow("switch off") << true << true << "switch off" << false << false;
        QTest::newRow("box on") << false << false << "box on" << true << true;
        QTest::newRow("box off") << true << true << "box off" << false << false;
        QTest::newRow("settings: mouse off takes keys along") << true << true << "mouse off" << false << false;
        QTest::newRow("settings: keys off, mouse stays") << true << true << "key off" << true << false;
        QTest::newRow("settings: mouse on without keys") << false << false << "mouse on" << true << false;
    }

    void synchronisationSwitches()
    {
        QFETCH(bool, mouseBefore);
        QFETCH(bool, keyBefore);
        QFETCH(QString, action);
        QFETCH(bool, mouseAfter);
        QFETCH(bool, keyAfter);
        Setting* dialog = settings();
        dialog->same_key.set(keyBefore); // the mouse option's change shows both
        dialog->same_mouse.set(mouseBefore);
        if (action.startsWith(QLatin1String("switch")))
            sameSwitch()->setValue(action.endsWith(QLatin1String("on")));
        else if (action.startsWith(QLatin1String("box")))
            emit control()->CheckStateChanged(action.endsWith(QLatin1String("on")));
        else if (action.startsWith(QLatin1String("mouse")))
            dialog->same_mouse.set(action.endsWith(QLatin1String("on")));
        else
            dialog->same_key.set(action.endsWith(QLatin1String("on")));
        QCOMPARE(dialog->same_mouse.get(), mouseAfter);
        QCOMPARE(dialog->same_key.get(), keyAfter);
        if (!action.startsWith(QLatin1String("key"))) { // a key change alone is shown at the next mouse change
            QCOMPARE(sameSwitch()->getChecked(), mouseAfter && keyAfter);
            QCOMPARE(control()->findChild<MyCheckBox*>()->isChecked(), mouseAfter && keyAfter);
        }
    }

    void optionsReachTheWall()
    {
        AppOptions& options = AppOptions::instance();
        const int zoom = options.hs_min_cloud.get();
        options.hs_min_cloud.set(zoom + 7);
        QCOMPARE(wall()->zoom(), zoom + 7);
        options.hs_min_cloud.set(zoom);

        const bool landscape = wall()->horizon();
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("pushButton_trans")), Qt::LeftButton);
        QCOMPARE(wall()->horizon(), !landscape);
        QCOMPARE(options.showHorizon.get(), !landscape);
        emit control()->horizonChangedSig(landscape);
        QCOMPARE(wall()->horizon(), landscape);
        QCOMPARE(options.showHorizon.get(), landscape);
    }

    void leavingControlHidesTheMainControlWindow()
    {
        control()->show();
        QVERIFY(QTest::qWaitForWindowExposed(control()));
        emit Device::DeviceManager::instance()->hideControlDialog(QStringLiteral("VM-any"));
        QVERIFY(!control()->isVisible());
    }

    void selectingAllTicksTheBox()
    {
        auto* box = window->findChild<QCheckBox*>(QStringLiteral("checkBox_all"));
        emit Device::DeviceManager::instance()->selectedAll(true);
        QVERIFY(box->isChecked());
        emit Device::DeviceManager::instance()->selectedAll(false);
        QVERIFY(!box->isChecked());
    }
};

ORV_GL_TEST_MAIN(TestMainWindowWiring)
#include "tst_mainwindowwiring.moc"
