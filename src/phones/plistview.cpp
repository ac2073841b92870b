#include "plistview.h"

#include "listclock.h"

#include "devicefilters.h"
#include "plistitem.h"

#include <QJsonObject>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <array>
#include <numeric>

namespace {

constexpr qreal rowX = 2;
constexpr qreal rowTop = 10;
constexpr qreal rowHeight = 36;
constexpr qreal rowWidth = 250;
// Rows per band as the filters lay them out; a band that grows to twice as many is halved.
constexpr int bandRows = 256;
// Rows per group item (PListView::rowGroups).
constexpr int groupRows = 256;

// Holds rows and draws nothing; it stays at the origin, so its rows' coordinates are the scene's.
class RowGroup : public QGraphicsItem {
public:
    RowGroup() { setFlag(ItemHasNoContents); }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

std::shared_ptr<PListBand> newBand(qreal top)
{
    auto band = std::make_shared<PListBand>();
    band->top = top;
    return band;
}

bool searchPasses(const QString& text, const PItemData& data)
{
    return text.isEmpty() || data.id.contains(text) || data.name.contains(text);
}

// The SelectedPhonesJson objects of rows; nameKey may be empty for none. Each object is a copy of one that
// already holds every key, given its values in place: inserting the keys one by one took twice as long,
// which a list of 100,000 rows shows.
class PhoneJson {
public:
    PhoneJson(const QString& nameKey, bool withOrdinal)
        : nameKey(nameKey)
        , withOrdinal(withOrdinal)
    {
        for (const QString& key : {idKey, productKey, dataCenterKey, customTypeKey})
            keys.insert(key, QJsonValue());
        if (!nameKey.isEmpty())
            keys.insert(nameKey, QJsonValue());
        if (withOrdinal)
            keys.insert(ordinalKey, QJsonValue());
    }

    QJsonObject operator()(const PItemData& data) const
    {
        QJsonObject phone = keys;
        phone[idKey] = data.id;
        phone[productKey] = data.productType;
        phone[dataCenterKey] = data.dataCenterID;
        phone[customTypeKey] = data.customTypeID;
        if (!nameKey.isEmpty())
            phone[nameKey] = data.name;
        if (withOrdinal)
            phone[ordinalKey] = data.order.toInt();
        return phone;
    }

private:
    const QString idKey = QStringLiteral("DevicesID");
    const QString productKey = QStringLiteral("ProductType");
    const QString dataCenterKey = QStringLiteral("data_center_id");
    const QString customTypeKey = QStringLiteral("CustomTypeID");
    const QString ordinalKey = QStringLiteral("OrdinalNumber");
    const QString nameKey;
    const bool withOrdinal;
    QJsonObject keys;
};

} // namespace

PListView::PListView(QWidget* parent) : PGraphicsView(parent)
{
    setFixedSize(200, 400);
    // Rows count their remaining time from the shared clock: all of them repaint when it moves on.
    connect(&ListClock::instance(), &ListClock::changed, scene(), [this] { scene()->update(); });
    // Rows move whenever one is added above them: an index would be rebuilt at every move.
    scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
}

PListView::~PListView()
{
    // The rows belong to their shared pointers, not to their groups or the scene that go with the view. Taken
    // out in the order they came in, each is found at once among its group's items.
    for (QGraphicsItem* item : scene()->items(Qt::AscendingOrder)) {
        auto* row = qgraphicsitem_cast<PListItem*>(item);
        if (row && rowsById.contains(row->id(), row))
            scene()->removeItem(row);
    }
}

QSharedPointer<PListItem> PListView::addDevice(const PItemData& data)
{
    const auto row = QSharedPointer<PListItem>::create(data, rowX, rowHeight * rowCount + rowTop, rowWidth, rowHeight);
    addItemUnder(row.data(), groupForNewRow());
    ++rowCount;
    rowsById.insert(data.id, row.data());
    if (!refreshEnabled) {
        rows.append(row); // sorted and placed by the refresh that enables refreshing
        sortedAt.reset();
        return row;
    }
    const int at = insertionIndex(data);
    rows.insert(at, row);
    const bool shown = passesFilters(data, DeviceFilters::groupList(groupFilter));
    row->pSetVisable(shown);
    placeInserted(at, shown && !data.id.isEmpty());
    emit displayCorver(false);
    return row;
}

QGraphicsItem* PListView::groupForNewRow()
{
    if (rowGroups.empty() || rowsInLastGroup == groupRows) {
        rowGroups.push_back(std::make_unique<RowGroup>());
        scene()->addItem(rowGroups.back().get());
        rowsInLastGroup = 0;
    }
    ++rowsInLastGroup;
    return rowGroups.back().get();
}

void PListView::removeDevice(const QString& id)
{
    const int at = indexOf(id);
    if (at >= 0) {
        const QSharedPointer<PListItem> row = rows[at];
        if (refreshEnabled)
            unplaceRemoved(at);
        rows.remove(at);
        rowsById.remove(id, row.data());
        removeItem(row.data());
        --rowCount;
    }
    emit displayCorver(rows.isEmpty());
}

// The first row with the id in the order of rows; -1 for none.
int PListView::indexOf(const QString& id) const
{
    const QList<PListItem*> withId = rowsById.values(id);
    if (withId.isEmpty())
        return -1;
    for (int i = 0; i < rows.size(); ++i)
        if (withId.contains(rows[i].data()))
            return i;
    return -1;
}

// The band that holds rows[index] (past the end: the last band), and the index of its first row.
int PListView::bandOf(int index, int& start)
{
    if (bands.empty())
        bands.push_back({newBand(rowTop), 0, 0});
    start = 0;
    const int last = int(bands.size()) - 1;
    for (int b = 0; b < last; ++b) {
        if (index < start + bands[size_t(b)].size)
            return b;
        start += bands[size_t(b)].size;
    }
    return last;
}

// Takes the row just inserted at `at` into its band, placed after the placed rows before it when `place`
// holds: the placed rows after it in the band move one row down, the later bands move as a whole.
void PListView::placeInserted(int at, bool place)
{
    int start = 0;
    const int b = bandOf(at, start);
    Band& band = bands[size_t(b)];
    ++band.size;
    if (place) {
        qreal offset = 0;
        for (int i = at - 1; i >= start; --i) {
            if (rows[i]->band() == band.place.get()) {
                offset = rows[i]->offsetInBand() + rowHeight;
                break;
            }
        }
        rows[at]->placeInBand(band.place, offset);
        shiftPlaced(band, at + 1, start + band.size, rowHeight);
        ++band.placed;
        ++placedRows;
        moveBandsAfter(b, rowHeight);
    }
    if (band.size > 2 * bandRows)
        splitBand(b, start);
}

// Takes rows[at], which is about to go, out of its band; the placed rows after it move one row up.
void PListView::unplaceRemoved(int at)
{
    int start = 0;
    const int b = bandOf(at, start);
    Band& band = bands[size_t(b)];
    PListItem& row = *rows[at];
    if (row.band() == band.place.get()) {
        shiftPlaced(band, at + 1, start + band.size, -rowHeight);
        row.leaveBand();
        --band.placed;
        --placedRows;
        moveBandsAfter(b, -rowHeight);
    }
    if (--band.size == 0 && bands.size() > 1)
        bands.erase(bands.begin() + b);
}

void PListView::shiftPlaced(const Band& band, int from, int to, qreal dy)
{
    for (int i = from; i < to; ++i) {
        PListItem& row = *rows[i];
        if (row.band() == band.place.get())
            row.placeInBand(band.place, row.offsetInBand() + dy);
    }
}

void PListView::moveBandsAfter(int band, qreal dy)
{
    for (size_t b = size_t(band) + 1; b < bands.size(); ++b)
        bands[b].place->top += dy;
    if (placedRows > 0)
        rowsShifted(rowTop + rowHeight * (placedRows - 1));
    // The rows of the moved bands did not announce their moves.
    viewport()->update();
}

// Halves a band that grew too long, so that moves within a band stay short; no row moves.
void PListView::splitBand(int b, int start)
{
    Band& band = bands[size_t(b)];
    const int half = band.size / 2;
    int placedBefore = 0;
    for (int i = start; i < start + half; ++i)
        placedBefore += rows[i]->band() == band.place.get() ? 1 : 0;
    Band second{newBand(band.place->top + rowHeight * placedBefore), band.size - half, band.placed - placedBefore};
    for (int i = start + half; i < start + band.size; ++i) {
        PListItem& row = *rows[i];
        if (row.band() == band.place.get())
            row.placeInBand(second.place, row.offsetInBand() - rowHeight * placedBefore);
    }
    band.size = half;
    band.placed = placedBefore;
    bands.insert(bands.begin() + b + 1, std::move(second));
}

// The place of a new row among the sorted rows: after every row that does not come after it, as a stable
// sort puts it.
int PListView::insertionIndex(const PItemData& data) const
{
    const int order = data.order.toInt();
    const auto at = std::upper_bound(rows.cbegin(), rows.cend(), data, [this, order](const PItemData& d, const auto& row) {
        return before(d, order, row->record(), row->orderNumber());
    });
    return int(at - rows.cbegin());
}

// Descending numbers go in complemented: ~x orders as -x does, without overflow.
PListView::SortKey PListView::sortKey(const PItemData& data, int order) const
{
    switch (sortType) {
    case 1:
        return {data.expireTime, 0};
    case 2:
        return {~data.expireTime, data.indexID};
    default:
        return {order, ~qint64(data.indexID)};
    }
}

bool PListView::before(const PItemData& a, int aOrder, const PItemData& b, int bOrder) const
{
    const SortKey keyA = sortKey(a, aOrder);
    const SortKey keyB = sortKey(b, bOrder);
    if (keyA != keyB)
        return keyA < keyB;
    return sortType == 1 && a.id > b.id;
}

bool PListView::rowsInOrder() const
{
    return sortedAt && *sortedAt == PListItem::sortKeyChanges();
}

// Rows that came in the list's order, as a first scan's rows come when the service lists them by number,
// need no sort. Comparing neighbours reads each row once and copies nothing; collecting the sort keys of
// 100,000 new rows took 20 to 30 ms, most of the GUI thread's longest event at the end of such a scan.
bool PListView::rowsSorted() const
{
    for (int i = 1; i < rows.size(); ++i) {
        const PListItem& previous = *rows[i - 1];
        const PListItem& row = *rows[i];
        if (before(row.record(), row.orderNumber(), previous.record(), previous.orderNumber()))
            return false;
    }
    return true;
}

std::vector<int> PListView::rowOrder() const
{
    if (!rowsInOrder() && !rowsSorted())
        return sortedOrder();
    std::vector<int> order(size_t(rows.size()));
    std::iota(order.begin(), order.end(), 0);
    return order;
}

namespace {

// The first units of an id, packed four to a word in their order: compared as numbers they order as the ids
// do, unless the ids agree on all of them (or one has a unit 0 where the other ends).
using IdHead = std::array<quint64, 3>;

IdHead idHead(const QString& id)
{
    IdHead head{};
    const int units = qMin(id.size(), int(head.size()) * 4);
    for (int i = 0; i < units; ++i)
        head[size_t(i / 4)] |= quint64(id.at(i).unicode()) << (48 - 16 * (i % 4));
    return head;
}

} // namespace

// The keys are copied out of the rows once, so that the sort reads no row but for ties of ids. The index in
// `rows` decides between rows equal in everything else: they keep their order, as in a stable sort.
std::vector<int> PListView::sortedOrder() const
{
    struct Entry {
        SortKey key;
        IdHead head; // under sortType 1 only
        int at;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const PListItem& row = *rows[i];
        entries.push_back({sortKey(row.record(), row.orderNumber()), sortType == 1 ? idHead(row.record().id) : IdHead{}, i});
    }
    std::sort(entries.begin(), entries.end(), [this](const Entry& x, const Entry& y) {
        if (x.key != y.key)
            return x.key < y.key;
        if (x.head != y.head)
            return x.head > y.head;
        if (sortType == 1) {
            const QString& idX = rows[x.at]->record().id;
            const QString& idY = rows[y.at]->record().id;
            if (idX != idY)
                return idX > idY;
        }
        return x.at < y.at;
    });
    std::vector<int> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries)
        order.push_back(entry.at);
    return order;
}

bool PListView::passesFilters(const PItemData& data, const QStringList& groups) const
{
    return DeviceFilters::statusPasses(statusFilter, data.status)
        && DeviceFilters::productPasses(productFilter, data.productType, data.customTypeID)
        && DeviceFilters::groupPasses(groups, data.group) && searchPasses(searchText, data);
}

void PListView::refresh()
{
    if (!refreshEnabled)
        return;
    // Rows that keep their order keep their places: nothing to move when no row changed its keys.
    if (!rowsInOrder() && !rowsSorted()) {
        const std::vector<int> order = sortedOrder();
        QVector<QSharedPointer<PListItem>> sorted;
        sorted.reserve(rows.size());
        for (const int at : order)
            sorted.append(std::move(rows[at]));
        rows = std::move(sorted);
    }
    sortedAt = PListItem::sortKeyChanges();
    applyFilters();
}

// Shows, hides and places the rows in their current order, in bands of bandRows rows. The band objects of
// the last layout are used again and get their new tops only after every row was visited: a row whose
// visibility and place stay as they were is not touched, and a row that is no longer placed leaves its band
// where it was.
void PListView::applyFilters()
{
    if (!refreshEnabled)
        return;
    const QStringList groups = DeviceFilters::groupList(groupFilter);
    const std::vector<Band> previous = std::move(bands);
    bands.clear();
    std::vector<qreal> tops;
    placedRows = 0;
    qreal lowestUnplaced = rowTop;
    for (int i = 0; i < rows.size(); ++i) {
        if (i % bandRows == 0) {
            const size_t b = bands.size();
            bands.push_back({b < previous.size() ? previous[b].place : newBand(0), 0, 0});
            tops.push_back(rowTop + rowHeight * placedRows);
        }
        Band& band = bands.back();
        ++band.size;
        PListItem& row = *rows[i];
        const PItemData& data = row.record();
        const bool shown = passesFilters(data, groups);
        if (row.isShown() != shown)
            row.pSetVisable(shown);
        if (shown && !data.id.isEmpty()) {
            const qreal offset = rowHeight * band.placed;
            if (row.band() != band.place.get() || row.offsetInBand() != offset)
                row.placeInBand(band.place, offset);
            ++band.placed;
            ++placedRows;
        } else {
            if (row.band())
                row.leaveBand();
            lowestUnplaced = qMax(lowestUnplaced, row.topLeft().y());
        }
    }
    for (size_t b = 0; b < bands.size(); ++b)
        bands[b].place->top = tops[b];
    rowsMeasured(qMax(lowestUnplaced, rowTop + rowHeight * (placedRows - 1)));
    viewport()->update();
    emit displayCorver(rows.isEmpty());
}

void PListView::setRefreshEnabled(bool enabled)
{
    refreshEnabled = enabled;
    refresh();
}

void PListView::setStatus(int status)
{
    statusFilter = status;
    applyFilters();
}

void PListView::setFilterVipType(int filter)
{
    if (productFilter == filter)
        return;
    productFilter = filter;
    applyFilters();
}

void PListView::setSortType(int type)
{
    if (sortType == type)
        return;
    sortType = type;
    sortedAt.reset();
    refresh();
}

void PListView::setGroupFilter(const QString& groups)
{
    if (groupFilter == groups)
        return;
    groupFilter = groups;
    applyFilters();
    verticalScrollBar()->setValue(0);
}

void PListView::setSearchText(const QString& text)
{
    if (searchText == text)
        return;
    searchText = text;
    applyFilters();
    verticalScrollBar()->setValue(0);
}

QJsonArray PListView::getSelectedPhoneJson(JsonType type)
{
    static const QString nameKeys[] = {QStringLiteral("name"), QStringLiteral("Name"), QStringLiteral("Name")};
    const QString nameKey = type >= JsonLowerName && type <= JsonUpperName ? nameKeys[type] : QString();
    const PhoneJson phoneJson(nameKey, type == JsonNameAndOrdinal);
    QJsonArray phones;
    for (const int at : rowOrder()) {
        const PListItem& row = *rows[at];
        if (!row.isSelected())
            continue;
        const PItemData& data = row.record();
        if (data.id.isEmpty() || data.status == DeviceGone || (data.status & DeviceExchanging))
            continue;
        phones.append(phoneJson(data));
    }
    return phones;
}

QJsonArray PListView::getSelectedPhoneJson(const QStringList& idList)
{
    const QSet<QString> named(idList.cbegin(), idList.cend());
    const PhoneJson phoneJson(QStringLiteral("name"), true);
    QJsonArray phones;
    for (const int at : rowOrder()) {
        const PItemData& data = rows[at]->record();
        if (data.id.isEmpty() || data.status == DeviceGone || !named.contains(data.id))
            continue;
        phones.append(phoneJson(data));
    }
    return phones;
}
