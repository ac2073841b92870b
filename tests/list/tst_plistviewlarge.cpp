#include "devicestate.h"
#include "plistitem.h"
#include "plistview.h"
#include "visualcheck.h"

#include <QtTest>

#include <vector>

// A large list keeps its rows sorted and placed while rows come and go one at a time.
class TestPListViewLarge : public QObject {
    Q_OBJECT

    static PItemData record(int i)
    {
        PItemData data;
        data.indexID = 100000 - i;
        data.id = QStringLiteral("VM%1").arg(i, 7, 10, QLatin1Char('0'));
        data.order = orderText(i * 7919 % 50000 + 1); // shuffled, some numbers twice
        data.name = QStringLiteral("云手机%1").arg(i);
        data.status = i % 5 == 0 ? DeviceOffline : 0;
        data.expireTime = 1700000000 + qint64(i * 7717 % 9973) * 3600;
        return data;
    }

    // Where each row is, and whether it shows.
    static QVector<QPair<bool, QPointF>> placesOf(const std::vector<QSharedPointer<PListItem>>& rows)
    {
        QVector<QPair<bool, QPointF>> places;
        for (const auto& row : rows)
            places.append({row->isVisible(), row->topLeft()});
        return places;
    }

private slots:
    void rowAddedIntoTheMiddleMatchesAFullSort_data()
    {
        QTest::addColumn<int>("sortType");
        QTest::addColumn<int>("statusFilter");
        QTest::addColumn<int>("added");
        QTest::newRow("by order number") << 0 << 63 << 1;
        QTest::newRow("by expiry, online only") << 2 << 0 << 1;
        // Far more rows into one place than a stretch of rows moving together holds, some of them gone again.
        QTest::newRow("many into one place") << 0 << 63 << 1500;
    }

    void rowAddedIntoTheMiddleMatchesAFullSort()
    {
        QFETCH(int, sortType);
        QFETCH(int, statusFilter);
        QFETCH(int, added);
        PListView view;
        std::vector<QSharedPointer<PListItem>> rows;
        view.setRefreshEnabled(false);
        view.setSortType(sortType);
        view.setStatus(statusFilter);
        for (int i = 0; i < 50000; ++i)
            rows.push_back(view.addDevice(record(i)));
        view.setRefreshEnabled(true);
        QSet<int> removed{3};
        for (int i = 50000; i < 50000 + added; ++i) {
            PItemData middle = record(i);
            middle.order = orderText(25000);
            middle.status = 0;
            rows.push_back(view.addDevice(middle));
            if (i % 7 == 6)
                removed.insert(i - 3);
        }
        for (const int i : removed)
            view.removeDevice(record(i).id);
        const QVector<QPair<bool, QPointF>> incremental = placesOf(rows);
        // The rows around the last one added, as the moved stretches of rows paint them.
        view.setHeight(600);
        view.centerOn(rows.back().data());
        QCoreApplication::processEvents();
        visualcheck::keepPicture(&view, QStringLiteral("list-large-") + QTest::currentDataTag());
        view.refresh(); // sorts and places every row afresh
        const QVector<QPair<bool, QPointF>> full = placesOf(rows);
        QVERIFY(rows.back()->isVisible());
        QVERIFY(rows.back()->topLeft().y() > 10); // somewhere in the middle
        for (int i = 0; i < int(rows.size()); ++i)
            if (!removed.contains(i)) // the places of removed rows no longer count
                QVERIFY2(incremental[i] == full[i], qPrintable(rows[size_t(i)]->id()));
    }
};

QTEST_MAIN(TestPListViewLarge)
#include "tst_plistviewlarge.moc"
