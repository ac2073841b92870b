// The secondary control windows of a signed-in main window over nine streaming phones of the test service:
// at most eight open, the level that follows their count, the arrangement, a step to another phone, the
// release of a closing window and keeping them on top.

#include "gltestmain.h"
#include "appoptions.h"
#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "morebuttons.h"
#include "phone.h"
#include "phonefarm.h"
#include "plistitem.h"
#include "screenplacement.h"
#include "secondaryarrangement.h"
#include "titlebar.h"
#include "servicedevices.h"
#include "visualcheck.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>

// After Qt's headers: X11's macros (None) clash with their names.
#include "screenframe.h"

using namespace mainwindowfixture;

namespace {

constexpr int phoneCount = 9;
// The frame rate the phones send at each level of the secondary windows (adjustment 0).
constexpr int levelFps[] = {0, 16, 12, 8, 7};

void tick(const QString& id)
{
    QVERIFY(QMetaObject::invokeMethod(listRow(id).data(), "pSetChecked", Q_ARG(bool, true)));
}

} // namespace

class TestSecondaryWindows : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList phoneIds;
    QStringList deviceIds; // streaming, order numbers 1 to 9
    QString streamlessId;  // a ticked device without a phone behind it

    QMap<QString, QPointer<ControlWindowDialog>> secondaries() { return window->secondaryWindows(); }

    ControlWindowDialog* open(const QString& id, bool msg = true)
    {
        QMetaObject::invokeMethod(window.get(), "mulitActSlot", Q_ARG(QString, id), Q_ARG(bool, msg));
        return secondaries().value(id);
    }

    void openFirst(int count)
    {
        for (int i = 0; i < count; ++i) {
            ControlWindowDialog* opened = open(deviceIds.at(i));
            QVERIFY(opened);
            QTRY_COMPARE(opened->controlPhoneId(), deviceIds.at(i));
        }
    }

    void arrange(int mode) { QMetaObject::invokeMethod(window.get(), "arrangeSecondaryWindows", Q_ARG(int, mode)); }

    void clearJournals()
    {
        for (const QString& phone : qAsConst(phoneIds))
            f.service.phones().clearJournal(phone);
    }

    // Each phone was sent the level's frame rate since its journal was cleared. The tiles' messages may
    // overtake each other, so the last one sent need not be the last one set.
    void expectLevel(const QStringList& ids, int level)
    {
        for (const QString& id : ids) {
            const QString phone = phoneIds.at(deviceIds.indexOf(id));
            const auto sentLevel = [this, phone, level] {
                for (const PhoneInput& input : f.service.phones().journal(phone, QStringLiteral("videoLevel")))
                    if (input.values.constLast().toInt() == levelFps[level])
                        return true;
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(sentLevel(), 10000);
        }
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.addStreamingPhones(phoneCount, deviceIds, &phoneIds);
        f.service.devices().addRows(1);
        streamlessId = f.service.devices().ids().constLast();
        f.prepare();
        window = signedInWindow();
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        waitForRows(f.service.devices().ids());
        for (const QString& id : f.service.devices().ids())
            tick(id);
        for (const QString& id : qAsConst(deviceIds)) {
            QTRY_VERIFY_WITH_TIMEOUT(tileOf(id) && tileOf(id)->isSucReconnect(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(tileOf(id)->pictureWidget()->frameSize().width() > 0, 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(streamlessId) && tileOf(streamlessId)->getOnOff(), 10000);
    }

    void cleanup()
    {
        arrange(5);
        QVERIFY(secondaries().isEmpty());
        for (const QString& id : qAsConst(deviceIds))
            QTRY_VERIFY(!tileOf(id)->isInControl());
    }

    void cleanupTestCase() { window.reset(); }

    // Eight windows open, one per phone; the ninth is refused with a toast when asked for alone and silently
    // as part of a multiple choice; a phone that has a window gets the same window again.
    void eightOpenTheNinthIsRefused()
    {
        openFirst(8);
        QCOMPARE(secondaries().size(), 8);
        for (int i = 0; i < 8; ++i) {
            ControlWindowDialog* opened = secondaries().value(deviceIds.at(i));
            QVERIFY(opened->isMulit());
            QCOMPARE(opened->getOrder(), i + 1);
            QVERIFY(tileOf(deviceIds.at(i))->isInControl());
        }
        const QString ninth = deviceIds.at(8);
        QString toast;
        const auto readToast = [&toast](QWidget* box) {
            toast += box->windowTitle();
            for (const QLabel* label : box->findChildren<QLabel*>())
                toast += label->text();
            box->close();
        };
        // A box would be modal: the call would return only after the driver closed it.
        onModal(this, readToast, 20);
        open(ninth, false);
        QCOMPARE(toast, QString());
        QCOMPARE(secondaries().size(), 8);
        QVERIFY(!tileOf(ninth)->isInControl());
        onModal(this, readToast);
        open(ninth, true);
        QVERIFY2(toast.contains(QStringLiteral("最多同时打开8个窗口")), qPrintable(toast));
        QCOMPARE(secondaries().size(), 8);
        QVERIFY(!tileOf(ninth)->isInControl());
        const QPointer<ControlWindowDialog> first = secondaries().value(deviceIds.at(0));
        QCOMPARE(open(deviceIds.at(0)), first.data());
        QCOMPARE(secondaries().size(), 8);
    }

    // Tiled once their pictures have arrived and the level of eight has reached the phones (each picture
    // size gives the window its size): in order number, as the arrangement rule places windows of these sizes.
    void tilingEightWindows()
    {
        QElapsedTimer sinceResize;
        sinceResize.start();
        clearJournals();
        openFirst(8);
        for (const QPointer<ControlWindowDialog>& opened : secondaries())
            connect(opened, &ControlWindowDialog::SizeChanged, this, [&sinceResize] { sinceResize.restart(); });
        expectLevel(deviceIds.mid(0, 8), 4);
        for (const QPointer<ControlWindowDialog>& opened : secondaries())
            QTRY_VERIFY_WITH_TIMEOUT(opened->findChild<TitleBar*>()->fpsText.toInt() > 0, 15000);
        // Only for the picture: the sizes are read right before the arrangement either way.
        QTRY_VERIFY_WITH_TIMEOUT(sinceResize.elapsed() > 2000, 30000);
        QVector<SecondaryWindowState> states;
        for (int i = 0; i < 8; ++i) {
            ControlWindowDialog* opened = secondaries().value(deviceIds.at(i));
            states.append({opened->getOrder(), opened->size(), true, 0});
        }
        arrange(1);
        const QVector<SecondaryPlacement> expected =
            placeSecondaryWindows(states, 1, QGuiApplication::primaryScreen()->geometry().size());
        QCOMPARE(expected.size(), 8);
        QCOMPARE(expected.first().position, QPoint(0, 0));
        for (const SecondaryPlacement& placement : expected) {
            ControlWindowDialog* placed = secondaries().value(deviceIds.at(placement.index));
            QVERIFY(placed->isSorted());
            QVERIFY(placed->isVisible());
            QCOMPARE(placed->pos(), placement.position);
        }
        QTest::qWait(200); // the windows paint at their new places
        for (const QPointer<ControlWindowDialog>& placed : secondaries())
            VERIFY_LOOKS_RIGHT(placed.data());
        visualcheck::keepScreen(QStringLiteral("secondary_windows_arranged"));
    }

    // The arrangement places each window by the size it had when the arrangement began. One that grows before it
    // is moved (its picture turned, another screen) is moved the least from its place that keeps it wholly on
    // the free area, as the X server shows it.
    void aWindowGrowingBeforeItsMoveStaysOnScreen()
    {
        openFirst(2);
        ControlWindowDialog* first = secondaries().value(deviceIds.at(0));
        ControlWindowDialog* second = secondaries().value(deviceIds.at(1));
        for (ControlWindowDialog* opened : {first, second})
            QTRY_VERIFY_WITH_TIMEOUT(opened->findChild<TitleBar*>()->fpsText.toInt() > 0, 15000);
        // Dragged aside by the user: the arrangement moves it back first.
        first->move(first->pos() + QPoint(40, 40));
        QTRY_VERIFY_ON_SCREEN(first);
        const QVector<SecondaryPlacement> arranged = placeSecondaryWindows(
            {{first->getOrder(), first->size(), true, 0}, {second->getOrder(), second->size(), true, 0}},
            TileSecondaries, QGuiApplication::primaryScreen()->geometry().size());
        QCOMPARE(arranged.size(), 2);
        const QRect area = screenframe::available();
        const QSize grown(area.width() - arranged.at(1).position.x() + 100, second->height());
        bool grewFirst = false;
        const QMetaObject::Connection growing = connect(first, &ControlWindowDialog::PosMove, second, [&] {
            if (!grewFirst)
                second->resize(grown);
            grewFirst = true;
        });
        arrange(TileSecondaries);
        disconnect(growing);
        QVERIFY(grewFirst);
        QCOMPARE(first->pos(), arranged.at(0).position);
        QCOMPARE(second->pos(), clampInside(QRect(arranged.at(1).position, grown), area));
        QTRY_VERIFY_ON_SCREEN(second);
    }

    // The level follows every change of the count: opening eight gives 4, closing four of them gives 2.
    void levelFollowsTheCount()
    {
        clearJournals();
        openFirst(8);
        expectLevel(deviceIds.mid(0, 8), 4);
        clearJournals();
        for (int i = 4; i < 8; ++i)
            secondaries().value(deviceIds.at(i))->close();
        QCOMPARE(secondaries().size(), 4);
        expectLevel(deviceIds.mid(0, 4), 2);
    }

    // The window's own step to the next phone: the same window, now registered under the new id only.
    void stepKeepsTheWindowUnderTheNewId()
    {
        openFirst(1);
        const QPointer<ControlWindowDialog> stepping = secondaries().value(deviceIds.at(0));
        emit stepping->findChild<MoreButtons*>()->sigNext();
        QTRY_COMPARE(stepping->controlPhoneId(), deviceIds.at(1));
        QCOMPARE(secondaries().keys(), QStringList{deviceIds.at(1)});
        QCOMPARE(secondaries().value(deviceIds.at(1)).data(), stepping.data());
        QCOMPARE(stepping->getOrder(), 2);
        QVERIFY(!tileOf(deviceIds.at(0))->isInControl());
        QVERIFY(tileOf(deviceIds.at(1))->isInControl());
    }

    // A step to a phone whose tile has no stream registers the window under that phone although the window
    // could not take it; closing the window still releases it and that tile.
    void closingAfterAFailedStepReleasesTheWindow()
    {
        openFirst(1);
        const QPointer<ControlWindowDialog> stepping = secondaries().value(deviceIds.at(0));
        QVERIFY(!tileOf(streamlessId)->stream());
        emit stepping->ControlIDChanged(deviceIds.at(0), streamlessId);
        QCOMPARE(secondaries().keys(), QStringList{streamlessId});
        stepping->close();
        QVERIFY(secondaries().isEmpty());
        QVERIFY(!tileOf(streamlessId)->isInControl());
        QTRY_VERIFY(!stepping);
    }

    // The main control window's step hands the new phone to it as a double click on its tile does.
    void mainControlStepTakesTheNewPhone()
    {
        ControlWindowDialog* mainControl = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* control = qobject_cast<ControlWindowDialog*>(top); control && !control->isMulit())
                mainControl = control;
        QVERIFY(mainControl);
        emit mainControl->ControlIDChanged(QStringLiteral("VM-none"), deviceIds.at(8));
        QTRY_COMPARE(mainControl->controlPhoneId(), deviceIds.at(8));
        mainControl->close();
        QTRY_VERIFY(!tileOf(deviceIds.at(8))->isInControl());
    }

    // "一键关闭副屏": the map is empty at once, the windows go afterwards.
    void closingAllEmptiesTheMap()
    {
        openFirst(3);
        QList<QPointer<ControlWindowDialog>> opened = secondaries().values();
        arrange(5);
        QVERIFY(secondaries().isEmpty());
        for (const QPointer<ControlWindowDialog>& gone : opened)
            QTRY_VERIFY(!gone);
    }

    // The registry asks to hide the control window of a phone shown in a secondary window: that window goes.
    void registryHideReleasesTheSecondaryWindow()
    {
        openFirst(2);
        emit Device::DeviceManager::instance()->hideControlDialog(deviceIds.at(1));
        QCOMPARE(secondaries().keys(), QStringList{deviceIds.at(0)});
        QVERIFY(!tileOf(deviceIds.at(1))->isInControl());
    }

    // Keeping the control windows on top gives the open secondary windows the flag and leaves them open.
    void keepOnTopKeepsTheWindowsOpen()
    {
        openFirst(2);
        AppOptions::instance().cb_ControlTop.set(true);
        QCOMPARE(secondaries().size(), 2);
        for (const QPointer<ControlWindowDialog>& kept : secondaries()) {
            QVERIFY(kept->windowFlags() & Qt::WindowStaysOnTopHint);
            QVERIFY(kept->isVisible());
        }
        AppOptions::instance().cb_ControlTop.set(false);
        for (const QPointer<ControlWindowDialog>& kept : secondaries())
            QVERIFY(!(kept->windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(secondaries().size(), 2);
    }

    // Closing the main window closes the secondary windows first.
    void closingTheMainWindowClosesThem()
    {
        openFirst(2);
        window->close();
        QVERIFY(secondaries().isEmpty());
    }
};

ORV_GL_TEST_MAIN(TestSecondaryWindows)
#include "tst_secondarywindows.moc"
