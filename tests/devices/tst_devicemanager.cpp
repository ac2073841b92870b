/*
 * Runs the device registry against a real list view and phone wall, with a new fixture of five
 * devices for each test. The tests apply service rows as a scan would, then read the result back
 * through the filters, the list items, the tiles, the signals or the pixels on screen. Much of the
 * effect arrives through the event loop, so checks wait with QTRY macros or run the pending events
 * first. Three tests add a second party: reader threads, a waking thread, and holders of a device
 * and its tile that outlive the registry.
 */
#include "registryfixture.h"

#include "gltestmain.h"
#include "listclock.h"
#include "makedevphone.h"

#include <QCursor>
#include <QDateTime>
#include <QScreen>
#include <QSignalSpy>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Dark text on a light background.
bool hasText(const QImage& shot)
{
    // Both shades must turn up: a blank or single-coloured picture sets one flag at most, and an
    // empty one sets neither. Grays from 100 to 200, such as the smoothed edges of letters, count
    // for nothing.
    bool dark = false;
    bool light = false;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const int gray = qGray(shot.pixel(x, y));
            dark = dark || gray < 100;
            light = light || gray > 200;
        }
    }
    return dark && light;
}

} // namespace

// The fixture sits behind a pointer so that init() can build it anew and cleanup() can drop it
// while the test object lives on.
class TestDeviceManager : public QObject {
    Q_OBJECT
    std::unique_ptr<RegistryFixture> f;

private slots:
    // No minute passes for the list while a test looks at its rows.
    void initTestCase() { ListClock::instance().setSource([] { return qint64(1700000000); }); }
    void cleanupTestCase() { ListClock::instance().setSource({}); }

    // The states are chosen so that the filters give different answers: A is plain, B offline, C
    // in maintenance, D exchanging, and E is registered and then reported gone. B and C share
    // order number 1, which makes the lists show how a tie is settled: C, with ID 30, comes before
    // B, with ID 20.
    void init()
    {
        f = std::make_unique<RegistryFixture>();
        f->add(RegistryFixture::row(QStringLiteral("A"), 3, 10, 0, QStringLiteral("g1")));
        f->add(RegistryFixture::row(QStringLiteral("B"), 1, 20, DeviceOffline));
        f->add(RegistryFixture::row(QStringLiteral("C"), 1, 30, DeviceMaintenance, QStringLiteral("g1")));
        f->add(RegistryFixture::row(QStringLiteral("D"), 2, 40, DeviceExchanging));
        f->add(RegistryFixture::row(QStringLiteral("E"), 0, 50, 0, QStringLiteral("g1")));
        f->registry->findOldDevice(QStringLiteral("E"));
        // B stays unselected on purpose: selecting it is the one step left to "all selected",
        // which selectedAllSkipsGoneDevices relies on.
        for (const QString id : {"A", "C", "D"})
            f->device(id)->getListItem()->pSetSelected(true);
        // Signals still pending from the set-up would otherwise reach a spy the test creates and
        // spoil its exact counts.
        QCoreApplication::processEvents(); // the counts of the set-up
    }

    // Runs after a failed test too. The fixture's destructor waits for running device tasks, or
    // returns early when the test has already reset the registry.
    void cleanup() { f.reset(); }

    // E is in none of the lists, being gone. The two selection filters differ in D: filter 5 drops
    // just the exchanging device and keeps C, while filter 4 drops the one in maintenance as well
    // and leaves A. Offline B passes filter 8, so being operable there does not depend on being
    // online. The text "noGroup" asks for devices whose group is empty.
    void filtersAndSort_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("0 all") << 0 << QString() << QStringList{"C", "B", "D", "A"};
        QTest::newRow("1 online") << 1 << QString() << QStringList{"C", "D", "A"};
        QTest::newRow("2 offline") << 2 << QString() << QStringList{"B"};
        QTest::newRow("3 selected") << 3 << QString() << QStringList{"C", "D", "A"};
        QTest::newRow("4 selected operable") << 4 << QString() << QStringList{"A"};
        QTest::newRow("5 selected not exchanging") << 5 << QString() << QStringList{"C", "A"};
        QTest::newRow("6 group") << 6 << QStringLiteral("g1") << QStringList{"C", "A"};
        QTest::newRow("6 no group") << 6 << QStringLiteral("noGroup") << QStringList{"B", "D"};
        QTest::newRow("7 stream started") << 7 << QString() << QStringList{};
        QTest::newRow("8 visible operable") << 8 << QString() << QStringList{"B", "A"};
        QTest::newRow("other") << 9 << QString() << QStringList{};
    }

    // The filter travels as an int so that the row "other" can pass 9, which has to give an empty
    // list. Comparing whole lists checks the order as well as the members.
    void filtersAndSort()
    {
        QFETCH(int, filter);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(f->ids(FilterType(filter), text), expected);
    }

    // Being gone takes the row out of the scene but leaves the device and its list item alive, so
    // a lookup by id still finds them.
    void goneDeviceStaysRegistered()
    {
        QVERIFY(f->registry->isDeviceExist(QStringLiteral("E")));
        QCOMPARE(f->device(QStringLiteral("E"))->getDeviceState(), int(DeviceGone));
        QVERIFY(!f->device(QStringLiteral("E"))->getListItem()->scene());
    }

    // The row is the very one E had in the set-up, so its return alone has to bring the list item
    // back into the scene. With order number 0 it goes ahead of C and A, and the whole return is
    // announced by one signal.
    void deviceThatComesBackGetsItsRowAgain()
    {
        QSignalSpy counts(f->registry.get(), &Device::DeviceManager::updateDevNums);
        f->registry->updateDeviceInfo(RegistryFixture::row(QStringLiteral("E"), 0, 50, 0, QStringLiteral("g1")));
        QCOMPARE(f->ids(FilterGroup, QStringLiteral("g1")), (QStringList{"E", "C", "A"}));
        QCOMPARE(f->device(QStringLiteral("E"))->getListItem()->scene(), f->listView.scene());
        QTRY_COMPARE(counts.size(), 1);
    }

    // The row differs from the stored one in CustomTypeID alone, which does not count as a change:
    // no signal goes out and the device keeps 0 instead of taking 7. Pending events are run before
    // the count is read, as a signal still on its way would make zero meaningless.
    void sameRowAgainChangesNothing()
    {
        QSignalSpy counts(f->registry.get(), &Device::DeviceManager::updateDevNums);
        UpdateDevInfo r = RegistryFixture::row(QStringLiteral("A"), 3, 10, 0, QStringLiteral("g1"));
        r.CustomTypeID = 7;
        f->registry->updateDeviceInfo(r);
        QCoreApplication::processEvents();
        QCOMPARE(counts.size(), 0);
        QCOMPARE(f->device(QStringLiteral("A"))->getCustomTypeID(), 0);
    }

    // Others may already hold the first object, so a second one with the same id must not replace
    // it. The pointers are compared, as equal ids would not tell the two apart.
    void secondHandOverKeepsTheFirstDevice()
    {
        const QSharedPointer<Device::DevicePhone> first = f->device(QStringLiteral("A"));
        f->registry->findANewDeviceShared(
            QSharedPointer<Device::DevicePhone>::create(QStringLiteral("A"), DeviceTypeCloud, QStringLiteral("again")));
        QCOMPARE(f->device(QStringLiteral("A")), first);
        QCOMPARE(f->ids(FilterAll).count(QStringLiteral("A")), 1);

        // A later scan made it again from a newer service row before the first was registered: the device
        // that stays takes that row.
        MakeDevPhone maker;
        MakeDevPhone::connectToRegistry(&maker, f->registry.get());
        const UpdateDevInfo newer = RegistryFixture::row(QStringLiteral("A"), 3, 10, DeviceOffline, QStringLiteral("g1"));
        // The row goes along with the new object. That object is dropped because A is already
        // registered, but the row's offline status has to reach the device that stays and also the
        // record its list item shows.
        maker.foundLocalDevice(newer.DevicesID, DeviceTypeCloud, newer.Name, newer.group, newer.OrdinalNumber,
                               newer.CustomTypeID, &newer);
        QTRY_COMPARE(first->getDeviceState(), int(DeviceOffline));
        QCOMPARE(f->device(QStringLiteral("A")), first);
        QCOMPARE(first->getListItem()->record().status, int(DeviceOffline));
    }

    // A, C and D are selected by the set-up, so adding B completes the four that are present. The
    // signal says true although E is not selected; taking B back turns it false.
    void selectedAllSkipsGoneDevices()
    {
        QSignalSpy all(f->registry.get(), &Device::DeviceManager::selectedAll);
        f->device(QStringLiteral("B"))->getListItem()->pSetSelected(true);
        QTRY_VERIFY(!all.isEmpty());
        QCOMPARE(all.last().first().toBool(), true);
        f->device(QStringLiteral("B"))->getListItem()->pSetSelected(false);
        QTRY_COMPARE(all.last().first().toBool(), false);
    }

    // A changed order number alone sends the counts with -1 in the place of the total. Once
    // deviceNumChangedSlot() has run, the next signal carries the real total: 4, the five devices
    // less E, which is gone.
    void totalOnlyAfterTheDeviceNumberChanged()
    {
        QSignalSpy counts(f->registry.get(), &Device::DeviceManager::updateDevNums);
        f->registry->updateDeviceInfo(RegistryFixture::row(QStringLiteral("A"), 4, 10, 0, QStringLiteral("g1")));
        QTRY_COMPARE(counts.size(), 1);
        QCOMPARE(counts.at(0).at(0).toInt(), -1);
        f->registry->deviceNumChangedSlot();
        QTRY_COMPARE(counts.size(), 2);
        QCOMPARE(counts.at(1), (QVariantList{4, 0, 3}));
    }

    // The spy covers both edits: renaming the group and then clearing it from two devices gives
    // three signals in all. After that the four present devices have no group, and they are listed
    // in the same order as before.
    void groupEdits()
    {
        QSignalSpy groups(f->registry.get(), &Device::DeviceManager::groupNumChanged);
        f->registry->updateGroup(QStringLiteral("g1"), QStringLiteral("g2"));
        QCOMPARE(f->ids(FilterGroup, QStringLiteral("g2")), (QStringList{"C", "A"}));
        f->registry->clearGroup({QStringLiteral("C"), QStringLiteral("A")});
        QCOMPARE(groups.size(), 3);
        QCOMPARE(f->ids(FilterGroup, QStringLiteral("noGroup")), (QStringList{"C", "B", "D", "A"}));
    }

    // Order numbers are padded with zeros to three digits, so 5 shows as 005, while 1234 is longer
    // and stays uncut. A device without a group shows four dashes.
    void rowShowsTheDevice()
    {
        f->add(RegistryFixture::row(QStringLiteral("F"), 5, 60));
        f->add(RegistryFixture::row(QStringLiteral("G"), 1234, 70));
        QCOMPARE(f->device(QStringLiteral("F"))->getListItem()->itemData().order, QStringLiteral("005"));
        QCOMPARE(f->device(QStringLiteral("F"))->getListItem()->itemData().group, QStringLiteral("----"));
        QCOMPARE(f->device(QStringLiteral("G"))->getListItem()->itemData().order, QStringLiteral("1234"));
    }

    // A service reply that changes what a row shows reaches the screen at once, not when the pointer next
    // passes over the row.
    void aChangedRowShowsAtOnce_data()
    {
        // Each reply is A's set-up row with one field changed, so a repaint can only come from
        // that field. The expiry is 3 * 86400 + 600 = 259800 seconds after the present time, where
        // the set-up's row names none.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QTest::addColumn<UpdateDevInfo>("reply");
        UpdateDevInfo r = RegistryFixture::row(QStringLiteral("A"), 3, 10, 0, QStringLiteral("g1"));
        r.group = QStringLiteral("新的组");
        QTest::newRow("group") << r;
        r = RegistryFixture::row(QStringLiteral("A"), 3, 10, 0, QStringLiteral("g1"));
        r.Name = QStringLiteral("改过的名字");
        QTest::newRow("name") << r;
        QTest::newRow("number") << RegistryFixture::row(QStringLiteral("A"), 4, 10, 0, QStringLiteral("g1"));
        r = RegistryFixture::row(QStringLiteral("A"), 3, 10, 0, QStringLiteral("g1"));
        r.ExpirationTime = now + 3 * 86400 + 600;
        QTest::newRow("expiry") << r;
    }

    // Compares pictures taken from the screen rather than from the widget. Grabbing the widget
    // paints it afresh and would show the new text even if no repaint had been scheduled, which is
    // the very thing under test.
    void aChangedRowShowsAtOnce()
    {
        QFETCH(UpdateDevInfo, reply);
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight()); // away from the rows
        f->listView.setWidth(281); // the main window's list column: every cell in view
        f->listView.move(0, 0);
        f->listView.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->listView));
        const QSharedPointer<PListItem> row = f->device(QStringLiteral("A"))->getListItem();
        row->pSetSelected(false); // dark text on the plain background
        // The window grabbed is the list view's, so the viewport's offset inside it has to be
        // added. Both pictures compared later are converted to one format, as images of different
        // formats are never equal.
        const auto onScreenView = [this] {
            QWidget* viewport = f->listView.viewport();
            const QPoint at = viewport->mapTo(&f->listView, QPoint(0, 0));
            return QGuiApplication::primaryScreen()
                ->grabWindow(f->listView.winId(), at.x(), at.y(), viewport->width(), viewport->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // mapFromScene() answers in viewport coordinates, while the grab counts from the corner of
        // the list view; the second mapping bridges the two.
        const auto onScreen = [this, &row] {
            const QRect shown = f->listView.mapFromScene(row->sceneBoundingRect()).boundingRect();
            const QPoint at = f->listView.viewport()->mapTo(&f->listView, shown.topLeft());
            return QGuiApplication::primaryScreen()
                ->grabWindow(f->listView.winId(), at.x(), at.y(), shown.width(), shown.height())
                .toImage();
        };
        // Settled: the screen shows what the view paints now.
        const auto painted = [this] { return f->listView.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        // Paints left over from showing the window or deselecting the row must be on screen before
        // the reference picture is taken. Otherwise one of them could change the pixels later and
        // the test would pass without the reply having done anything.
        QTRY_VERIFY(onScreenView() == painted());
        const QImage before = onScreen();
        // Makes sure the rectangle really holds a drawn row: a picture of an empty area would
        // prove nothing.
        QVERIFY(hasText(before));
        f->registry->updateDeviceInfo(reply);
        // Nothing moves the pointer from here on, so the repaint has to follow from the reply
        // itself while the macro runs the event loop.
        QTRY_VERIFY(onScreen() != before);
    }

    // A tile is made when its row is first checked and takes over the row's selection. Unchecking
    // switches it off but does not destroy it at once, so a quick second check must find the same
    // object and not put a second tile on the wall.
    void checkingCreatesOneTileAndUncheckingSwitchesItOff()
    {
        const QString id = QStringLiteral("A");
        const QSharedPointer<PListItem> row = f->device(id)->getListItem();
        row->pSetChecked(true);
        QTRY_VERIFY(f->panel.hasPhone(id));
        const std::shared_ptr<Phone> tile = f->registry->getPhone(id);
        QVERIFY(tile->getOnOff());
        QVERIFY(tile->isSelected()); // the row was selected
        QSignalSpy hidden(f->registry.get(), &Device::DeviceManager::hideControlDialog);
        // With the tile under control, unchecking has more to end: it asks once for the control
        // dialog to be hidden and clears the control mark.
        tile->setInControl(true);
        row->pSetChecked(false);
        QTRY_COMPARE(hidden.size(), 1);
        QVERIFY(!tile->isInControl());
        QVERIFY(!tile->getOnOff());
        // Checked again before the tile left: the same tile, switched on again.
        row->pSetChecked(true);
        QTRY_VERIFY(tile->getOnOff());
        QCOMPARE(f->registry->getPhone(id), tile);
        QCOMPARE(f->panel.phones().size(), 1);
    }

    // Four threads read the lists and look devices up while this thread registers 1500 more. No
    // check that could return early stands between starting and joining the threads, because
    // destroying a thread that is still joinable ends the program.
    void concurrentLookupsDuringAdds()
    {
        std::atomic_bool done{false};
        std::atomic_int lookups{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                while (!done) {
                    for (const QSharedPointer<Device::DevicePhone>& dev : f->registry->getDeviceList(FilterAll))
                        f->registry->isDeviceExist(dev->getDeviceId());
                    QSharedPointer<Device::DevicePhone> found;
                    f->registry->getDeviceById(QStringLiteral("A"), found);
                    f->registry->getDeviceList(FilterSelected);
                    ++lookups;
                }
            });
        }
        for (int i = 0; i < 1500; ++i)
            f->add(RegistryFixture::row(QStringLiteral("S%1").arg(i), i, 1000 + i));
        // Set before the joins: the readers loop until they see it, so joining first would wait
        // forever.
        done = true;
        for (std::thread& reader : readers)
            reader.join();
        // Shows that at least one full pass of lookups took place. The total is the 4 present
        // devices of the set-up plus 1500, with E left out.
        QVERIFY(lookups > 0);
        QCOMPARE(f->ids(FilterAll).size(), 1504);
    }

    // Machines switched on from another thread, last first: the tick still serves them in the registry's
    // order, ten at most per tick, past the resting machines before them.
    void tickServesWokenMachinesInRegistryOrder()
    {
        QVector<QSharedPointer<Device::DevicePhone>> devs;
        // The slot below is connected directly and runs in whichever thread emits the signal, so
        // the list it fills is guarded.
        QMutex firstMutex;
        QVector<int> firstShell; // the devices in the order of their first shell request
        for (int i = 0; i < 12; ++i) {
            devs << f->add(RegistryFixture::row(QStringLiteral("M%1").arg(i), i, 100 + i));
            connect(devs.back()->DevState(), &Device::DevicePhoneSate::startShellSig, this, [&, i] {
                QMutexLocker lock(&firstMutex);
                // A machine may ask for its shell again after a failure; only the first request
                // tells the order of service.
                if (!firstShell.contains(i))
                    firstShell << i;
            }, Qt::DirectConnection);
        }
        // Joined before the GUI thread ticks again: all twelve are awake at the next tick.
        std::thread waker([&] {
            // Waking from 11 down to 0 tells the two orders apart: if the machines were served as
            // they woke, M11 would come first and M0 would be among those left waiting.
            for (int i = 11; i >= 0; --i)
                devs[i]->setOnoff(true);
        });
        waker.join();
        QTRY_COMPARE_WITH_TIMEOUT(firstShell.size(), 10, 20000);
        QTest::qWait(100); // twenty ticks: the ten at the head, still busy, keep the last two waiting
        QMutexLocker lock(&firstMutex);
        QCOMPARE(firstShell, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // Twelve are awake and ten are served, so M10 has not left its first state.
        QCOMPARE(devs[10]->DevState()->state(), int(Device::DevicePhoneSate::Stopped));
    }

    // Devices held elsewhere (a control window, a batch job) outlive the registry: their machines starting
    // afterwards must not reach it.
    void devicesOutliveTheirRegistry()
    {
        // Made and handed over by the maker, as the client has it.
        MakeDevPhone maker;
        MakeDevPhone::connectToRegistry(&maker, f->registry.get());
        const UpdateDevInfo row = RegistryFixture::row(QStringLiteral("K"), 5, 60);
        maker.foundLocalDevice(row.DevicesID, DeviceTypeCloud, row.Name, row.group, row.OrdinalNumber,
                               row.CustomTypeID, &row);
        // The maker's hand-over need not be finished when the call returns, so the device is
        // awaited before it is fetched.
        QTRY_VERIFY(f->device(QStringLiteral("K")));
        const QSharedPointer<Device::DevicePhone> dev = f->device(QStringLiteral("K"));
        // Its tile, made as ticking the row makes it, is held too.
        dev->getListItem()->pSetChecked(true);
        QTRY_VERIFY(f->panel.hasPhone(QStringLiteral("K")));
        const std::shared_ptr<Phone> tile = f->registry->getPhone(QStringLiteral("K"));
        // The device and the tile live on through the shared pointers held here. The fixture's
        // destructor later finds no registry and has nothing to wait for.
        f->registry.reset(); // as the client's shut-down deletes it
        dev->setOnoff(true); // wakes the start/stop machine
        emit tile->disconnectSwSig(2); // the tile lost its stream
        // The lost stream still moves the device's own reconnect state, and switching on still
        // wakes its machine, with no registry left to tick either.
        QTRY_COMPARE(dev->ReconnectState()->state(), Device::InitialWait);
        QVERIFY(!dev->DevState()->isResting());
    }
};

ORV_GL_TEST_MAIN(TestDeviceManager)
#include "tst_devicemanager.moc"
