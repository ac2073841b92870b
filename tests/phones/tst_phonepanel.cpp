#include "phonepanel.h"

#include "gltestmain.h"

#include <QSignalSpy>

#include <atomic>
#include <thread>

class TestPhonePanel : public QObject {
    Q_OBJECT

    struct Fixture {
        PhonePanel wall;
        explicit Fixture(int width = 1000)
        {
            wall.resize(width, 600);
            wall.show();
        }
        std::shared_ptr<Phone> add(const QString& id, int order, int indexID = 0, const QString& group = QString(),
                                   const QString& name = QString())
        {
            auto tile = wall.addPhone(id, order, name.isEmpty() ? id : name, group, indexID, QRectF(0, 0, 101, 191));
            tile->setOnOff(true);
            return tile;
        }
        QStringList shownIds()
        {
            wall.relayout();
            QStringList ids;
            for (const auto& tile : wall.phones())
                if (tile->isVisible())
                    ids << tile->id();
            return ids;
        }
    };

private slots:
    void grid_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<bool>("horizon");
        QTest::addColumn<QSizeF>("tile");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("gap");
        QTest::newRow("portrait") << 1000 << 0 << false << QSizeF(101, 191) << 9 << 7;
        QTest::newRow("landscape") << 1000 << 0 << true << QSizeF(173, 119) << 5 << 28;
        QTest::newRow("largest zoom") << 2000 << 349 << false << QSizeF(101 * 4.49, 191 * 4.49) << 4 << 56;
        QTest::newRow("exactly one column") << 113 << 0 << false << QSizeF(101, 191) << 1 << 0;
        QTest::newRow("narrower than one tile") << 50 << 349 << true << QSizeF(191 * 4.49 - 18, 101 * 4.49 + 18) << 1 << 0;
        QTest::newRow("no width yet") << 0 << 0 << false << QSizeF(101, 191) << 1 << 0;
    }

    void grid()
    {
        QFETCH(int, width);
        QFETCH(int, zoom);
        QFETCH(bool, horizon);
        QFETCH(QSizeF, tile);
        QFETCH(int, columns);
        QFETCH(int, gap);
        const PhonePanel::Grid grid = PhonePanel::gridFor(width, zoom, horizon);
        QCOMPARE(grid.tile, tile);
        QCOMPARE(grid.columns, columns);
        QCOMPARE(grid.gap, gap);
    }

    void placesTilesInRows()
    {
        Fixture f;
        for (int i = 0; i < 12; ++i)
            f.add(QStringLiteral("VM%1").arg(i, 2, 10, QLatin1Char('0')), i);
        f.wall.relayout();
        const auto tiles = f.wall.phones();
        QCOMPARE(tiles[1]->pos(), QPointF(108, 0));
        QCOMPARE(tiles[2]->pos(), QPointF(216, 0));
        QCOMPARE(tiles[9]->pos(), QPointF(0, 201));
        QCOMPARE(tiles[10]->pos(), QPointF(108, 201));
    }

    void narrowWallStacksTiles()
    {
        Fixture f(60);
        f.add(QStringLiteral("VM1"), 1);
        f.add(QStringLiteral("VM2"), 2);
        f.wall.relayout();
        QCOMPARE(f.wall.columns(), 1);
        QCOMPARE(f.wall.phones()[1]->pos(), QPointF(0, 201));
    }

    void statusFilter_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all but the departed") << 63 << QStringList{"online", "offline", "maint", "swap"};
        QTest::newRow("online") << 0 << QStringList{"online", "maint", "swap"};
        QTest::newRow("offline") << 256 << QStringList{"offline"};
        QTest::newRow("maintenance bit") << 0x10 << QStringList{"maint"};
        QTest::newRow("exchange bit") << 0x20 << QStringList{"swap"};
    }

    void statusFilter()
    {
        QFETCH(int, filter);
        QFETCH(QStringList, shown);
        Fixture f;
        const QList<QPair<QString, int>> fixture{{"online", 0}, {"offline", 8}, {"maint", 0x10}, {"swap", 0x20}, {"gone", 64}};
        for (int i = 0; i < fixture.size(); ++i)
            f.add(fixture[i].first, i)->setStatus(fixture[i].second);
        f.wall.setStatus(filter);
        QCOMPARE(f.shownIds(), shown);
    }

    void otherFilters()
    {
        Fixture f;
        f.add(QStringLiteral("VM1"), 1, 0, QString(), QStringLiteral("alpha"));
        f.add(QStringLiteral("VM2"), 2, 0, QStringLiteral("----"), QStringLiteral("Beta"));
        f.add(QStringLiteral("VM3"), 3, 0, QStringLiteral("工作"), QStringLiteral("beta"))->setVipType(2);
        f.add(QStringLiteral("VM4"), 4, 0, QStringLiteral("Work"))->setCustomTypeID(9);
        f.wall.setStatus(63);
        f.wall.setGroupFilter(QStringLiteral("noGroup;工作"));
        QCOMPARE(f.shownIds(), (QStringList{"VM1", "VM2", "VM3"}));
        f.wall.setGroupFilter(QStringLiteral("work"));
        QCOMPARE(f.shownIds(), QStringList{});
        f.wall.setGroupFilter(QString());
        f.wall.setSearchText(QStringLiteral("BETA"));
        QCOMPARE(f.shownIds(), QStringList{});
        f.wall.setSearchText(QStringLiteral("beta"));
        QCOMPARE(f.shownIds(), QStringList{"VM3"});
        f.wall.setSearchText(QString());
        f.wall.setFilterVipType(4);
        QCOMPARE(f.shownIds(), QStringList{"VM4"});
        f.wall.setFilterVipType(2);
        QCOMPARE(f.shownIds(), QStringList{"VM3"});
        f.wall.setFilterVipType(0);
        f.wall.setOnlySelected(true);
        f.wall.phones()[1]->pSetSelected(true); // the row selects it: a hidden tile is shown first
        QCOMPARE(f.shownIds(), QStringList{"VM2"});
        QSignalSpy cover(&f.wall, &PhonePanel::displayCorver);
        f.wall.phones()[1]->pSetSelected(false);
        QCOMPARE(f.shownIds(), QStringList{});
        QCOMPARE(cover.last().at(0).toBool(), true);
    }

    void sorting()
    {
        Fixture f;
        f.add(QStringLiteral("b"), 2, 5)->setExpireTime(300);
        f.add(QStringLiteral("a2"), 1, 1)->setExpireTime(100);
        f.add(QStringLiteral("a1"), 1, 9)->setExpireTime(200);
        f.wall.setStatus(63);
        QCOMPARE(f.shownIds(), (QStringList{"a1", "a2", "b"}));
        f.wall.setSortType(2);
        QCOMPARE(f.shownIds(), (QStringList{"b", "a1", "a2"}));
        f.wall.setSortType(1);
        QCOMPARE(f.shownIds(), (QStringList{"a2", "a1", "b"}));
    }

    void changesCollapseIntoOneRelayout()
    {
        Fixture f;
        QSignalSpy relayouts(&f.wall, &PhonePanel::ViewItemsCountChanged);
        f.add(QStringLiteral("VM1"), 1);
        QTRY_COMPARE(relayouts.count(), 1);
        relayouts.clear();
        for (int i = 0; i < 10; ++i)
            f.wall.setZoom(i + 1);
        QTRY_COMPARE(relayouts.count(), 1);
        QTest::qWait(300);
        QCOMPARE(relayouts.count(), 1);
    }

    void lookupsWhileTheWallResorts()
    {
        Fixture f;
        for (int i = 0; i < 60; ++i)
            f.add(QStringLiteral("VM%1").arg(i), i % 7, i);
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0};
        std::atomic<int> lookups{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&] {
                int i = 0;
                while (!done) {
                    // Every tile stays on the wall: each lookup finds exactly the tile asked for.
                    const QString id = QStringLiteral("VM%1").arg(i++ % 60);
                    const std::shared_ptr<Phone> phone = f.wall.findPhone(id);
                    wrong += !phone || phone->id() != id;
                    ++lookups;
                }
            });
        for (int round = 0; round < 200; ++round) {
            f.wall.setSortType(round % 3);
            f.wall.relayout();
        }
        done = true;
        for (std::thread& reader : readers)
            reader.join();
        QCOMPARE(wrong.load(), 0);
        QVERIFY(lookups > 0);
        QVERIFY(!f.wall.findPhone(QStringLiteral("nope")));
        f.wall.removePhone(QStringLiteral("VM3"));
        QVERIFY(!f.wall.hasPhone(QStringLiteral("VM3")));
    }
};

ORV_GL_TEST_MAIN(TestPhonePanel)
#include "tst_phonepanel.moc"
