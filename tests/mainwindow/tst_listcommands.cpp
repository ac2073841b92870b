// The commands over the whole device list of a signed-in main window with 100 devices from the test service:
// the cast batch with its pauses and its hold of the scanner, cancelling the casting of the selected phones,
// selecting all or none, and the search with its filters.

#include "gltestmain.h"
#include "appoptions.h"
#include "devicemanager.h"
#include "mainwindowfixture.h"
#include "plistitem.h"
#include "plistview.h"
#include "pwindowsizefix.h"
#include "scanthread.h"
#include "servicedevices.h"
#include "visualcheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopWidget>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSemaphore>
#include <QSlider>

using namespace mainwindowfixture;

namespace {

constexpr int deviceCount = 100;
constexpr int offlinePosition = 29;

QList<QSharedPointer<PListItem>> rows()
{
    QList<QSharedPointer<PListItem>> found;
    for (const QSharedPointer<Device::DevicePhone>& dev : Device::DeviceManager::instance()->getDeviceList())
        found << dev->getListItem();
    return found;
}

// The positions of the rows for which `test` holds.
template <typename Test>
QList<int> positionsWhere(Test test)
{
    QList<int> found;
    const QList<QSharedPointer<PListItem>> all = rows();
    for (int i = 0; i < all.size(); ++i)
        if (test(*all.at(i)))
            found << i;
    return found;
}

int visibleCount()
{
    return positionsWhere([](PListItem& row) { return row.isVisible(); }).size();
}

QList<int> checkedPositions()
{
    return positionsWhere([](PListItem& row) { return row.isChecked(); });
}

QList<int> range(int from, int to)
{
    QList<int> positions;
    for (int i = from; i < to; ++i)
        positions << i;
    return positions;
}

// Runs the GUI thread's queue until what was posted before, and what that posted in turn, has run.
void drainPosted()
{
    bool done = false;
    QMetaObject::invokeMethod(
        qApp, [&done] { QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection); },
        Qt::QueuedConnection);
    QTRY_VERIFY(done);
}

} // namespace

class TestListCommands : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QMutex pauseMutex;
    QList<int> pauses;
    bool blockPauses = false; // under pauseMutex
    QSemaphore pauseGate;

    template <typename T>
    T* child(const char* name) { return window->findChild<T*>(QLatin1String(name)); }
    QCheckBox* header() { return child<QCheckBox>("checkBox"); }

    QList<int> pausesSoFar()
    {
        QMutexLocker lock(&pauseMutex);
        return pauses;
    }

    void setBlocking(bool block)
    {
        QMutexLocker lock(&pauseMutex);
        blockPauses = block;
    }

    void recordPause(int position)
    {
        bool block;
        {
            QMutexLocker lock(&pauseMutex);
            pauses << position;
            block = blockPauses;
        }
        if (block)
            pauseGate.acquire();
    }

    // Started as the click starts it, without running the event loop in between.
    void castAll(bool on)
    {
        header()->setChecked(on);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "castBatchTask", Qt::DirectConnection));
    }

    void search(const QString& text, int level, int status)
    {
        child<QLineEdit>("lineEdit")->setText(text);
        child<QComboBox>("comboBox_FilterVip")->setCurrentIndex(level);
        child<QComboBox>("comboBox_3")->setCurrentIndex(status);
        QTest::mouseClick(child<QPushButton>("pushButton_search"), Qt::LeftButton);
    }

    // The registry's reconnect worker keeps a thread of the global pool: the runs are waited for by count.
    void waitForCasting() { QTRY_VERIFY_WITH_TIMEOUT(!window->isCasting(), 20000); }

    void waitForPausedAt(int count)
    {
        QTRY_COMPARE_WITH_TIMEOUT(pausesSoFar().size(), count, 15000);
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.service.devices().addRows(deviceCount);
        f.service.devices().setStatus(f.service.devices().ids().at(offlinePosition), 8);
        f.prepare();
        window = signedInWindow();
        window->show();
        waitForRows(f.service.devices().ids());
        // The list filters once the first scan has ended.
        search(QString(), 0, 5);
        QTRY_COMPARE_WITH_TIMEOUT(visibleCount(), 1, 15000);
        search(QString(), 0, 0);
        window->setCastTiming([this](int position) { recordPause(position); }, 0);
    }

    void cleanup()
    {
        setBlocking(false);
        pauseGate.release(10);
        waitForCasting();
        pauseGate.acquire(pauseGate.available());
        search(QString(), 0, 0);
        for (const QSharedPointer<PListItem>& row : rows()) {
            row->pSetChecked(false);
            row->pSetSelected(false);
        }
        drainPosted();
        QMutexLocker lock(&pauseMutex);
        pauses.clear();
    }

    void cleanupTestCase() { window.reset(); }

    // Switching on pauses after positions 29, 58 and 87; switching off never pauses.
    void castBatchPausesEvery29()
    {
        QTest::mouseClick(header(), Qt::LeftButton);
        QVERIFY(header()->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(checkedPositions(), range(0, deviceCount), 20000);
        waitForCasting();
        QCOMPARE(pausesSoFar(), (QList<int>{29, 58, 87}));
        QTest::mouseClick(header(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(checkedPositions(), QList<int>(), 20000);
        waitForCasting();
        QCOMPARE(pausesSoFar(), (QList<int>{29, 58, 87}));
    }

    // The offline row at position 29 filtered out: skipped without a pause, and no pause at 30 either.
    void filteredRowIsSkippedWithoutPause()
    {
        search(QString(), 0, 1);
        QVERIFY(!rows().at(offlinePosition)->isVisible());
        castAll(true);
        waitForCasting();
        QCOMPARE(pausesSoFar(), (QList<int>{58, 87}));
        QList<int> expected = range(0, deviceCount);
        expected.removeOne(offlinePosition);
        QTRY_COMPARE(checkedPositions(), expected);
    }

    // A second click during a pause: the first run stops at its next check, the second one switches off.
    void secondClickDuringAPauseStopsTheFirstRun()
    {
        setBlocking(true);
        castAll(true);
        waitForPausedAt(1);
        QTRY_COMPARE(checkedPositions(), range(0, 30));
        setBlocking(false);
        castAll(false);
        QTRY_COMPARE(checkedPositions(), QList<int>());
        pauseGate.release();
        waitForCasting();
        drainPosted();
        QCOMPARE(pausesSoFar(), QList<int>{29});
        QCOMPARE(checkedPositions(), QList<int>());
    }

    // "取消投屏" during a pause: the run stops, and only the visible selected phones are switched off.
    void cancelDuringAPauseStopsTheRun()
    {
        for (int i : {2, 3, 4, 50})
            rows().at(i)->pSetSelected(true);
        setBlocking(true);
        castAll(true);
        waitForPausedAt(1);
        QTRY_COMPARE(checkedPositions(), range(0, 30));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "cancelCastTask"));
        pauseGate.release();
        waitForCasting();
        drainPosted();
        QCOMPARE(pausesSoFar(), QList<int>{29});
        QCOMPARE(checkedPositions(), (QList<int>{0, 1} + range(5, 30)));
    }

    // The rows are those listed at the click: a filter changed during a pause does not change the run.
    void rowsAreTakenAtTheClick()
    {
        setBlocking(true);
        castAll(true);
        waitForPausedAt(1);
        search(QStringLiteral("云手机 1"), 0, 0);
        setBlocking(false);
        pauseGate.release();
        waitForCasting();
        QCOMPARE(pausesSoFar(), (QList<int>{29, 58, 87}));
        QTRY_COMPARE(checkedPositions(), range(0, deviceCount));
    }

    // The scanner is held from the start of a batch until its timer; an older batch's timer does not end the
    // hold of a newer batch that still runs.
    void olderTimerKeepsTheNewerHold()
    {
        castAll(false);
        // Without running the event loop: its timer is posted, not yet armed.
        QDeadlineTimer deadline(20000);
        while (window->isCasting() && !deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY(!window->isCasting());
        QVERIFY(ScanThread::instance()->isAllStarting);
        setBlocking(true);
        castAll(true);
        drainPosted();
        drainPosted();
        QVERIFY(ScanThread::instance()->isAllStarting);
        setBlocking(false);
        pauseGate.release();
        waitForCasting();
        QTRY_VERIFY(!ScanThread::instance()->isAllStarting);
    }

    // "全选": every visible row, or only the cast ones among them when "已投屏设备" is chosen; clearing the
    // selection deselects every visible row.
    void selectAllAndNone_data()
    {
        QTest::addColumn<int>("allType");
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("all visible") << 0 << range(0, deviceCount);
        QTest::newRow("cast only") << 1 << (QList<int>{3, 7, 64});
    }

    void selectAllAndNone()
    {
        QFETCH(int, allType);
        QFETCH(QList<int>, selected);
        for (int i : {3, 7, 64})
            rows().at(i)->pSetChecked(true);
        AppOptions::instance().cBox_AllType.set(allType);
        auto* all = child<QCheckBox>("checkBox_all");
        all->setChecked(false);
        QTest::mouseClick(all, Qt::LeftButton);
        const auto isSelected = [](PListItem& row) { return row.isPSelected(); };
        QCOMPARE(positionsWhere(isSelected), selected);
        emit child<PListView>("graphicsView_list")->clearSelectedSig();
        QCOMPARE(positionsWhere(isSelected), QList<int>());
        AppOptions::instance().cBox_AllType.set(0);
    }

    // The search text, the level and the status filter reach the list together at the search.
    void searchAndFilters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("visible");
        QTest::newRow("everything") << QString() << 0 << 0 << deviceCount;
        QTest::newRow("offline only") << QString() << 0 << 5 << 1;
        QTest::newRow("online only") << QString() << 0 << 1 << deviceCount - 1;
        QTest::newRow("maintenance") << QString() << 0 << 2 << 0;
        QTest::newRow("name") << QStringLiteral("云手机 7") << 0 << 0 << 11;
        QTest::newRow("level without rows") << QString() << 2 << 0 << 0;
    }

    void searchAndFilters()
    {
        QFETCH(QString, text);
        QFETCH(int, level);
        QFETCH(int, status);
        QFETCH(int, visible);
        search(text, level, status);
        QCOMPARE(visibleCount(), visible);
    }

    // The size button's popup opens below it, starts at the wall's tile size, sets the option with a preset
    // and goes when it closes.
    void sizePopup()
    {
        AppOptions::instance().hs_min_cloud.set(100);
        auto* button = child<QPushButton>("pushButton_size");
        QTest::mouseClick(button, Qt::LeftButton);
        QPointer<PWindowSizeFix> popup = window->findChild<PWindowSizeFix*>();
        QVERIFY(popup);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QCOMPARE(popup->pos(), sizePopupPosition(onScreen, popup->size(), QApplication::desktop()->availableGeometry()));
        QCOMPARE(popup->findChild<QSlider*>()->value(), 100);
        VERIFY_LOOKS_RIGHT(popup.data());
        visualcheck::keepScreen(QStringLiteral("main_size_popup"));
        popup->findChild<QPushButton*>(QStringLiteral("pushButton_4"))->click();
        QCOMPARE(AppOptions::instance().hs_min_cloud.get(), 349);
        popup->close();
        QTRY_VERIFY(!popup);
        AppOptions::instance().hs_min_cloud.set(100);
    }

    // Changing a filter box alone changes nothing until the next search.
    void filterBoxesWaitForTheSearch()
    {
        child<QComboBox>("comboBox_3")->setCurrentIndex(5);
        QCOMPARE(visibleCount(), deviceCount);
    }
};

ORV_GL_TEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
