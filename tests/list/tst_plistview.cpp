/*
 * Checks PListView together with its rows: order, filters, the cover signal, the JSON handed out,
 * row ownership, mouse selection and the passing of midnight. Tests typically fill a List, which
 * holds the view and shared pointers to its rows, then change the view's settings and read the
 * outcome through List::shown(). That method looks at row positions instead of the view's own
 * order, so wrong sorting and wrong placing both show. The expected lists follow from the values
 * in the fixture table, so changing a record there means working them out again.
 */
#include "devicestate.h"
#include "handclock.h"
#include "plistitem.h"
#include "plistview.h"
#include "viewmouse.h"
#include "visualcheck.h"

#include <QJsonObject>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

// One row of test data, filled by position in the table below. Texts are UTF-8. indexID is the row
// id that breaks ties in two of the sort types, and it also yields a distinct data center id for
// each record.
struct Fixture {
    const char* id;
    int order;
    int indexID;
    const char* name;
    const char* group;
    int status;
    int productType;
    int customTypeID;
    qint64 expireTime;
};

// Default order: C, B, A, D, (E gone), F.
const Fixture fixture[] = {
    {"VM-a1", 2, 5, "xaby", "A", 0, 1, 0, 3000},
    {"VM-b2", 1, 7, "AB", "B", DeviceOffline, 2, 0, 1000},
    {"VM-ab3", 1, 9, "云手机", "a", DeviceMaintenance, 2, 6, 2000},
    {"VM-d4", 3, 3, "d", "----", DeviceExchanging, 3, 0, 1000},
    {"VM-e5", 4, 1, "gone", "A", DeviceGone, 1, 0, 500},
    {"VM-f6", 5, 2, "f", "", DeviceExpiring | DeviceOffline, 1, 0, 4000},
};

PItemData record(const Fixture& f)
{
    // phone() derives the expected JSON from the same Fixture, so the rule 100 + indexID must be
    // the same in both: VM-a1 has row id 5 and data center 105.
    PItemData data;
    data.indexID = f.indexID;
    data.id = QString::fromUtf8(f.id);
    data.order = orderText(f.order);
    data.name = QString::fromUtf8(f.name);
    data.group = QString::fromUtf8(f.group);
    // Follows from the status bits, so the two cannot disagree: VM-f6 carries DeviceExpiring as
    // well as DeviceOffline and is offline.
    data.online = (f.status & DeviceOffline) ? 0 : 1;
    data.expireTime = f.expireTime;
    data.status = f.status;
    data.productType = f.productType;
    data.dataCenterID = 100 + f.indexID;
    data.customTypeID = f.customTypeID;
    return data;
}

// A view with the rows added to it. Since rows is declared after view, these pointers are released
// before the view is destroyed; a test that wants rows to live longer copies them, as
// rowsOutliveTheView() does.
struct List {
    PListView view;
    QVector<QSharedPointer<PListItem>> rows;

    List()
    {
        view.setWidth(300);
        view.setHeight(400);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    void addFixture()
    {
        // With refreshing off, the rows are placed together when it is switched on again, not one
        // by one.
        view.setRefreshEnabled(false);
        for (const Fixture& f : fixture)
            rows << view.addDevice(record(f));
        view.setRefreshEnabled(true);
    }

    void addNumbered(int count)
    {
        // Refreshing stays on here, so rows are added to a live list. Numbers start at 0, so in a
        // list holding only these rows "VM3" is at index 3. The ids have no dash and cannot
        // collide with those of the fixture.
        for (int i = 0; i < count; ++i) {
            PItemData data;
            data.id = QStringLiteral("VM%1").arg(i);
            data.order = orderText(i);
            data.name = data.id;
            rows << view.addDevice(data);
        }
    }

    // Returns null for an unknown id; the callers use the result directly, so they must ask for
    // rows they have added.
    PListItem* row(const QString& id) const
    {
        for (const auto& r : rows) {
            if (r->id() == id)
                return r.data();
        }
        return nullptr;
    }

    // The shown rows top to bottom, checking that they are stacked every 36 px from y = 10.
    QStringList shown() const
    {
        QVector<PListItem*> visible;
        for (const auto& r : rows) {
            // Rows that a filter takes out are hidden but stay in this list. The visibility of a
            // graphics item does not need the view to be on screen, so tests can skip showing it.
            if (r->isVisible())
                visible << r.data();
        }
        std::sort(visible.begin(), visible.end(), [](PListItem* a, PListItem* b) { return a->topLeft().y() < b->topLeft().y(); });
        QStringList ids;
        for (int i = 0; i < visible.size(); ++i) {
            // A single "misplaced" entry makes the comparison fail and names the row. The third
            // shown row, for example, must be at y = 10 + 72 = 82, and a filtered list may leave
            // no gaps.
            if (visible[i]->topLeft() != QPointF(2, 10 + 36 * i))
                return {QStringLiteral("misplaced ") + visible[i]->id()};
            ids << visible[i]->id();
        }
        return ids;
    }

    // Gives the middle of a row in viewport coordinates: index 0 is scene y 28. The result depends
    // on the scroll position at the time of the call.
    QPoint onRow(int index) const { return view.mapFromScene(QPointF(150, 10 + 36 * index + 18)); }
};

QStringList ids(const char* text)
{
    // Empty parts are skipped, so an empty text gives an empty list and not a list with one empty
    // id.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QJsonObject phone(const Fixture& f, const char* nameKey, bool withOrdinal)
{
    // Builds the expected object from the fixture, independently of the rows. The order of keys
    // does not matter when JSON objects are compared.
    QJsonObject object{{"DevicesID", f.id}, {"ProductType", f.productType}, {"data_center_id", 100 + f.indexID},
                       {"CustomTypeID", f.customTypeID}};
    // A null key stands for the JSON type that leaves the name out.
    if (nameKey)
        object.insert(QLatin1String(nameKey), QString::fromUtf8(f.name));
    // The number goes in as an integer, not as the padded text the row stores.
    if (withOrdinal)
        object.insert(QStringLiteral("OrdinalNumber"), f.order);
    return object;
}

} // namespace

class TestPListView : public QObject {
    Q_OBJECT

private slots:
    void sortAndFilter_data()
    {
        QTest::addColumn<int>("sortType");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        // Status 63 with product 0 lets through everything but VM-e5, which is gone and appears in
        // none of the lists. VM-ab3 and VM-b2 both have number 1, so row id 9 comes before 7.
        QTest::newRow("default order, ties by row id descending") << 0 << 63 << 0 << "" << "" << ids("VM-ab3 VM-b2 VM-a1 VM-d4 VM-f6");
        // VM-d4 and VM-b2 both expire at 1000; here the greater id text comes first.
        QTest::newRow("expiry ascending, ties by id descending") << 1 << 63 << 0 << "" << "" << ids("VM-d4 VM-b2 VM-ab3 VM-a1 VM-f6");
        // The same tie is broken by row id this time, 3 before 7, so this list is not simply
        // decided by the rule above.
        QTest::newRow("expiry descending, ties by row id ascending") << 2 << 63 << 0 << "" << "" << ids("VM-f6 VM-a1 VM-ab3 VM-d4 VM-b2");
        QTest::newRow("online") << 0 << 0 << 0 << "" << "" << ids("VM-ab3 VM-a1 VM-d4");
        QTest::newRow("offline") << 0 << 256 << 0 << "" << "" << ids("VM-b2 VM-f6");
        QTest::newRow("maintenance 0x10") << 0 << 0x10 << 0 << "" << "" << ids("VM-ab3");
        QTest::newRow("exchange 0x20") << 0 << 0x20 << 0 << "" << "" << ids("VM-d4");
        // VM-f6 is offline as well, which must not keep it out.
        QTest::newRow("expiring") << 0 << 1 << 0 << "" << "" << ids("VM-f6");
        QTest::newRow("custom types") << 0 << 63 << 4 << "" << "" << ids("VM-ab3");
        // VM-ab3 also has product type 2, but its custom type 6 moves it to filter 4 alone.
        QTest::newRow("product 2 without custom type") << 0 << 63 << 2 << "" << "" << ids("VM-b2");
        // Both "----" and an empty group count as having none.
        QTest::newRow("no group") << 0 << 63 << 0 << "noGroup" << "" << ids("VM-d4 VM-f6");
        QTest::newRow("two groups, case-sensitive") << 0 << 63 << 0 << "A;B" << "" << ids("VM-b2 VM-a1");
        // VM-ab3 matches by id and VM-a1 by its name "xaby", while the name "AB" of VM-b2 does not
        // match.
        QTest::newRow("search in id or name, case-sensitive") << 0 << 63 << 0 << "" << "ab" << ids("VM-ab3 VM-a1");
        // VM-f6 has no group either but is offline, so status 0 removes it. The rest follow by
        // expiry: 3000, 2000, 1000.
        QTest::newRow("filters combine") << 2 << 0 << 0 << "A;a;noGroup" << "" << ids("VM-a1 VM-ab3 VM-d4");
    }

    void sortAndFilter()
    {
        QFETCH(int, sortType);
        QFETCH(int, status);
        QFETCH(int, product);
        QFETCH(QString, groups);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        List list;
        list.addFixture();
        // The rows are already in place, so each setter has to bring the list up to date by
        // itself.
        list.view.setSortType(sortType);
        list.view.setStatus(status);
        list.view.setFilterVipType(product);
        list.view.setGroupFilter(groups);
        list.view.setSearchText(search);
        QCOMPARE(list.shown(), shown);
    }

    // Rows that come while refreshing is off are placed in the order of rows when it comes back on, whether
    // they came in that order (a first scan's rows, as the service lists them) or not.
    void rowsComingInOrderOrNot_data()
    {
        QTest::addColumn<int>("sortType");
        QTest::addColumn<QStringList>("arrival");
        QTest::addColumn<QStringList>("shown");
        const QStringList byNumber = ids("VM-ab3 VM-b2 VM-a1 VM-d4 VM-f6");
        QTest::newRow("in order") << 0 << byNumber << byNumber;
        QTest::newRow("in order but the last two") << 0 << ids("VM-ab3 VM-b2 VM-a1 VM-f6 VM-d4") << byNumber;
        // VM-b2 and VM-ab3 share number 1, so only the row id shows that they arrived the wrong
        // way round.
        QTest::newRow("equal numbers, lower row id first") << 0 << ids("VM-b2 VM-ab3 VM-a1 VM-d4 VM-f6") << byNumber;
        const QStringList byExpiry = ids("VM-d4 VM-b2 VM-ab3 VM-a1 VM-f6");
        QTest::newRow("by expiry, in order") << 1 << byExpiry << byExpiry;
        QTest::newRow("by expiry, equal times by id ascending") << 1 << ids("VM-b2 VM-d4 VM-ab3 VM-a1 VM-f6") << byExpiry;
        const QStringList byExpiryDown = ids("VM-f6 VM-a1 VM-ab3 VM-d4 VM-b2");
        QTest::newRow("by expiry descending, in order") << 2 << byExpiryDown << byExpiryDown;
        QTest::newRow("by expiry descending, reversed") << 2 << ids("VM-b2 VM-d4 VM-ab3 VM-a1 VM-f6") << byExpiryDown;
    }

    void rowsComingInOrderOrNot()
    {
        QFETCH(int, sortType);
        QFETCH(QStringList, arrival);
        QFETCH(QStringList, shown);
        List list;
        list.view.setRefreshEnabled(false);
        list.view.setSortType(sortType);
        for (const QString& id : arrival) {
            // Every id in an arrival list must be in the fixture table, as the iterator is
            // dereferenced straight away.
            const auto f = std::find_if(std::begin(fixture), std::end(fixture),
                                        [&id](const Fixture& x) { return id == QLatin1String(x.id); });
            list.rows << list.view.addDevice(record(*f));
        }
        list.view.setRefreshEnabled(true);
        QCOMPARE(list.shown(), shown);
        // The ids are asked for in order of arrival, but the answer must begin with the first
        // shown row: the JSON follows the list, not the request.
        const QJsonArray named = list.view.getSelectedPhoneJson(arrival);
        QCOMPARE(named.size(), arrival.size());
        QCOMPARE(named.first().toObject().value("DevicesID").toString(), shown.first());
    }

    void coverShowsOnlyWithoutRows()
    {
        List list;
        QSignalSpy cover(&list.view, &PListView::displayCorver);
        list.addFixture();
        QCOMPARE(cover.last().first().toBool(), false);
        // A filter that hides every row does not bring up the cover; it depends on the list having
        // rows, not on rows being visible.
        list.view.setSearchText(QStringLiteral("nothing matches"));
        QCOMPARE(cover.last().first().toBool(), false);
        list.view.removeDevice(QStringLiteral("unknown"));
        QCOMPARE(cover.last().first().toBool(), false);
        for (const Fixture& f : fixture)
            list.view.removeDevice(QString::fromLatin1(f.id));
        QCOMPARE(cover.last().first().toBool(), true);
        // list.rows still holds the removed row, so it can be asked for its scene, which it must
        // have left.
        QVERIFY(!list.rows.first()->scene());
    }

    // The registry keeps its rows after the view has gone (at the client's end): the view lets go of every
    // one, removed before or not, and none goes with it.
    void rowsOutliveTheView()
    {
        QVector<QSharedPointer<PListItem>> kept;
        {
            // The inner scope destroys the view while kept still shares the rows.
            List list;
            list.addNumbered(600); // more than one group of rows
            list.view.removeDevice(QStringLiteral("VM300"));
            kept = list.rows;
        }
        for (const QSharedPointer<PListItem>& row : qAsConst(kept)) {
            QVERIFY(!row->scene());
            // A graphics item deletes its children along with itself, so a row still attached to a
            // parent would have been destroyed with it.
            QVERIFY(!row->parentItem());
        }
        QCOMPARE(kept.size(), 600);
        QCOMPARE(kept.last()->id(), QStringLiteral("VM599"));
    }

    void selectedPhonesJson_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QJsonArray>("expected");
        // Selected: A, B, C and D (0x20); a selected row that then left the service list is never handed out.
        const Fixture &a = fixture[0], &b = fixture[1], &c = fixture[2];
        // The order c, b, a is that of the list, although the test selects VM-a1 first. VM-d4 is
        // missing because of its exchange status.
        QTest::newRow("name") << 0 << QJsonArray{phone(c, "name", false), phone(b, "name", false), phone(a, "name", false)};
        QTest::newRow("Name and number") << 1 << QJsonArray{phone(c, "Name", true), phone(b, "Name", true), phone(a, "Name", true)};
        QTest::newRow("Name") << 2 << QJsonArray{phone(c, "Name", false), phone(b, "Name", false), phone(a, "Name", false)};
        QTest::newRow("no name") << 3 << QJsonArray{phone(c, nullptr, false), phone(b, nullptr, false), phone(a, nullptr, false)};
    }

    void selectedPhonesJson()
    {
        QFETCH(int, type);
        QFETCH(QJsonArray, expected);
        List list;
        list.addFixture();
        list.addNumbered(1);
        for (const char* id : {"VM-a1", "VM-b2", "VM-ab3", "VM-d4", "VM0"})
            list.row(QString::fromLatin1(id))->pSetSelected(true);
        PListItem* gone = list.row(QStringLiteral("VM0"));
        // The copy already has the selected flag set, so writing it back changes nothing but the
        // status.
        PItemData data = gone->itemData();
        data.status = DeviceGone;
        gone->setData(PItemDataRole, QVariant::fromValue(data));
        QCOMPARE(list.view.getSelectedPhoneJson(JsonType(type)), expected);
    }

    void namedPhonesJsonIgnoresSelectionAndExchange()
    {
        List list;
        list.addFixture();
        // VM-e5 is gone and "vm-f6" differs in case, so both drop out. VM-d4 is handed out here in
        // spite of its exchange status, and the result is again in list order.
        const QStringList named{QStringLiteral("VM-e5"), QStringLiteral("VM-d4"), QStringLiteral("VM-a1"), QStringLiteral("vm-f6")};
        QJsonArray phones;
        QVERIFY(QMetaObject::invokeMethod(&list.view, "getSelectedPhoneJson", Q_RETURN_ARG(QJsonArray, phones),
                                          Q_ARG(QStringList, named)));
        QCOMPARE(phones, (QJsonArray{phone(fixture[0], "name", true), phone(fixture[3], "name", true)}));
    }

    // The band reaches rows that scrolled out of view; clearing the selection reaches them too. Each row's
    // record and the registry's signal follow at once, without waiting for a paint.
    void selectionOfRowsOutOfViewFollowsTheUser()
    {
        List list;
        list.addNumbered(40);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        QSignalSpy firstToRegistry(list.rows[0].data(), &PListItem::selectedChangedSig);
        QScrollBar* bar = list.view.verticalScrollBar();

        const QPoint start = list.onRow(0);
        viewmouse::press(&list.view, start);
        // Qt's default drag distance is 10 pixels, so a move of 12 is enough to start the band.
        viewmouse::move(&list.view, start + QPoint(0, 12));
        // y = 420 lies below the 400 pixel high view, which makes the list scroll while the button
        // is held.
        viewmouse::move(&list.view, QPoint(start.x(), 420));
        // Scrolling takes time, hence the wait. Eight rows end at y = 10 + 8 * 36 = 298, so at 300
        // the first ones have left the view.
        QTRY_VERIFY(bar->value() >= 300);
        viewmouse::move(&list.view, QPoint(start.x(), 380));
        viewmouse::release(&list.view, QPoint(start.x(), 380));

        QList<int> selected;
        for (int i = 0; i < list.rows.size(); ++i) {
            // Nothing runs the event loop between the release and this check, so the records must
            // have followed without a paint.
            QCOMPARE(list.rows[i]->itemData().selected, list.rows[i]->isSelected());
            if (list.rows[i]->isSelected())
                selected << i;
        }
        // 400 pixels hold about 11 rows, so a larger selection reaches beyond one screen.
        QVERIFY(selected.size() > 12);
        QCOMPARE(selected.first(), 0);
        // Equality means there are no gaps: rows 0 to 19 need exactly 20 selected. The JSON loop
        // below relies on this when it takes i as the number in the id.
        QCOMPARE(selected.last() - selected.first() + 1, selected.size());
        QVERIFY(!list.view.mapToScene(list.view.viewport()->rect()).boundingRect().intersects(list.rows[0]->boundingRect()));

        const QJsonArray phones = list.view.getSelectedPhoneJson(JsonLowerName);
        QCOMPARE(phones.size(), selected.size());
        for (int i = 0; i < phones.size(); ++i)
            QCOMPARE(phones[i].toObject().value(QStringLiteral("DevicesID")).toString(), QStringLiteral("VM%1").arg(i));

        // The click lands beside the rows, on empty ground, which clears the selection.
        viewmouse::click(&list.view, QPoint(270, 100));
        for (const auto& row : qAsConst(list.rows))
            QVERIFY(!row->itemData().selected);
        // One signal for selecting row 0 and one for clearing it; the growing band may not repeat
        // the first.
        QCOMPARE(firstToRegistry.count(), 2);
        QCOMPARE(firstToRegistry.last().first().toBool(), false);
    }

    // Rows expiring at midnight all count one day less once the clock passes midnight, together.
    void midnightChangesEveryRowOnce()
    {
        const QDate today(2030, 5, 1);
        HandClock clock(QDateTime(today, QTime(23, 59, 30)));
        List list;
        const int days[] = {31, 5, 2};
        for (int i = 0; i < 3; ++i) {
            PItemData data = record(fixture[0]);
            // All three rows come from one record, so each needs its own id, and its own number to
            // keep the order fixed.
            data.id = QStringLiteral("VM-m%1").arg(i);
            data.order = orderText(i + 1);
            data.expireTime = QDateTime(today.addDays(days[i]), QTime(0, 0)).toSecsSinceEpoch();
            list.rows << list.view.addDevice(data);
        }
        list.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        // At 23:59:30 a row expiring in 31 calendar days has 30 days and 30 seconds left, shown as
        // 30天0时0分. The three rows show 30, 4 and 1 days.
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(list.rows[i]->toolTip(), QStringLiteral("剩余时间：%1天0时0分").arg(days[i] - 1));
        visualcheck::keepPicture(&list.view, QStringLiteral("list-rows"));

        QSignalSpy moved(&ListClock::instance(), &ListClock::changed);
        // One minute later 29 days, 23:59:30 are left, shown as 29天23时59分. The day count drops by
        // one in each row, down to 0 in the last.
        clock.moveTo(QDateTime(today.addDays(1), QTime(0, 0, 30)));
        // The clock announces the move once, however many rows depend on it.
        QCOMPARE(moved.count(), 1);
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(list.rows[i]->toolTip(), QStringLiteral("剩余时间：%1天23时59分").arg(days[i] - 2));
    }

    // The hover highlight of the default theme stands out from the white list.
    void hoverIsVisible()
    {
        PItemData data = record(fixture[0]);
        PListItem row(data, 0, 0, 250, 36);
        QStyleOptionGraphicsItem option;
        // Setting the state by hand replaces a real mouse, so no scene or window is needed.
        option.state = QStyle::State_MouseOver;
        QImage image(250, 36, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        row.paint(&painter, &option, nullptr);
        painter.end();
        // White has grey value 255, so the highlight must bring this pixel down to 235 or less.
        QVERIFY2(qGray(image.pixel(240, 30)) <= 255 - 20, qPrintable(QColor(image.pixel(240, 30)).name()));
    }

    void hiddenRowsLoseTheirSelection()
    {
        List list;
        list.addFixture();
        PListItem* offline = list.row(QStringLiteral("VM-b2"));
        offline->pSetSelected(true);
        // Created after the selection, so the one signal counted below is the loss of it.
        QSignalSpy toRegistry(offline, &PListItem::selectedChangedSig);
        list.view.setStatus(0);
        QVERIFY(!offline->isVisible());
        QVERIFY(!offline->itemData().selected);
        QCOMPARE(toRegistry.count(), 1);
        // A phone the user can no longer see must not be handed out with the selected ones.
        QVERIFY(list.view.getSelectedPhoneJson(JsonLowerName).isEmpty());
    }
};

QTEST_MAIN(TestPListView)
#include "tst_plistview.moc"
