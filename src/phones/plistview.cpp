#include "plistview.h"

#include "listclock.h"

#include "devicefilters.h"
#include "plistitem.h"

#include <QJsonObject>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr qreal rowX = 2;
constexpr qreal rowTop = 10;
constexpr qreal rowHeight = 36;
constexpr qreal rowWidth = 250;

bool searchPasses(const QString& text, const PItemData& data)
{
    return text.isEmpty() || data.id.contains(text) || data.name.contains(text);
}

// One SelectedPhonesJson object; nameKey may be empty for none.
QJsonObject phoneJson(const PItemData& data, const QString& nameKey, bool withOrdinal)
{
    QJsonObject phone{
        {QStringLiteral("DevicesID"), data.id},
        {QStringLiteral("ProductType"), data.productType},
        {QStringLiteral("data_center_id"), data.dataCenterID},
        {QStringLiteral("CustomTypeID"), data.customTypeID},
    };
    if (!nameKey.isEmpty())
        phone.insert(nameKey, data.name);
    if (withOrdinal)
        phone.insert(QStringLiteral("OrdinalNumber"), data.order.toInt());
    return phone;
}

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
    // The rows belong to their shared pointers, not to the scene that goes with the base view.
    for (const QSharedPointer<PListItem>& row : qAsConst(rows))
        scene()->removeItem(row.data());
}

QSharedPointer<PListItem> PListView::addDevice(const PItemData& data)
{
    const auto row = QSharedPointer<PListItem>::create(data, rowX, rowHeight * rowCount + rowTop, rowWidth, rowHeight);
    addItem(row.data());
    ++rowCount;
    if (!refreshEnabled) {
        rows.append(row); // sorted and placed by the refresh that enables refreshing
        return row;
    }
    const int at = insertionIndex(data);
    rows.insert(at, row);
    const bool shown = passesFilters(data, DeviceFilters::groupList(groupFilter));
    row->pSetVisable(shown);
    if (shown && !data.id.isEmpty()) {
        row->moveTo(QPointF(rowX, topAfterShownRowsBefore(at)));
        shiftShownRows(at + 1, rowHeight);
    }
    emit displayCorver(false);
    return row;
}

void PListView::removeDevice(const QString& id)
{
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&id](const QSharedPointer<PListItem>& row) { return row->itemData().id == id; });
    if (found != rows.end()) {
        const QSharedPointer<PListItem> row = *found;
        const int at = int(found - rows.begin());
        rows.erase(found);
        removeItem(row.data());
        --rowCount;
        if (refreshEnabled && row->isVisible() && !id.isEmpty())
            shiftShownRows(at, -rowHeight);
    }
    emit displayCorver(rows.isEmpty());
}

// The place of a new row among the sorted rows: after every row that does not come after it, as a stable
// sort puts it.
int PListView::insertionIndex(const PItemData& data) const
{
    const SortedRow key{data, data.order.toInt(), {}};
    const auto at = std::upper_bound(rows.cbegin(), rows.cend(), key, [this](const SortedRow& k, const auto& row) {
        const PItemData other = row->itemData();
        return lessThan(k, SortedRow{other, other.order.toInt(), {}});
    });
    return int(at - rows.cbegin());
}

// Where the next placed row goes after the rows before `index`.
qreal PListView::topAfterShownRowsBefore(int index) const
{
    for (int i = index - 1; i >= 0; --i) {
        const PListItem& row = *rows[i];
        if (row.isVisible() && !row.id().isEmpty())
            return row.topLeft().y() + rowHeight;
    }
    return rowTop;
}

// Moves the placed rows from `index` on by `dy`: one row came or went above them.
void PListView::shiftShownRows(int index, qreal dy)
{
    qreal lowest = rowTop;
    for (int i = index; i < rows.size(); ++i) {
        PListItem& row = *rows[i];
        if (!row.isVisible() || row.id().isEmpty())
            continue;
        row.moveTo(row.topLeft() + QPointF(0, dy));
        lowest = row.topLeft().y();
    }
    rowsShifted(lowest);
}

bool PListView::lessThan(const SortedRow& a, const SortedRow& b) const
{
    switch (sortType) {
    case 1:
        if (a.data.expireTime != b.data.expireTime)
            return a.data.expireTime < b.data.expireTime;
        return a.data.id > b.data.id;
    case 2:
        if (a.data.expireTime != b.data.expireTime)
            return a.data.expireTime > b.data.expireTime;
        return a.data.indexID < b.data.indexID;
    default:
        if (a.order != b.order)
            return a.order < b.order;
        return a.data.indexID > b.data.indexID;
    }
}

QVector<PListView::SortedRow> PListView::sortedRows() const
{
    QVector<SortedRow> sorted;
    sorted.reserve(rows.size());
    for (const QSharedPointer<PListItem>& row : rows) {
        PItemData data = row->itemData();
        const int order = data.order.toInt();
        sorted.append({std::move(data), order, row});
    }
    std::stable_sort(sorted.begin(), sorted.end(), [this](const SortedRow& a, const SortedRow& b) { return lessThan(a, b); });
    return sorted;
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
    const QVector<SortedRow> sorted = sortedRows();
    rows.clear();
    for (const SortedRow& row : sorted)
        rows.append(row.row);
    applyFilters();
}

// Shows, hides and places the rows in their current order; only rows whose visibility or place changes
// are touched.
void PListView::applyFilters()
{
    if (!refreshEnabled)
        return;
    const QStringList groups = DeviceFilters::groupList(groupFilter);
    qreal y = rowTop;
    for (const QSharedPointer<PListItem>& row : qAsConst(rows)) {
        const PItemData data = row->itemData();
        const bool shown = passesFilters(data, groups);
        if (row->isVisible() != shown)
            row->pSetVisable(shown);
        if (!shown || data.id.isEmpty())
            continue;
        const QPointF place(rowX, y);
        if (row->topLeft() != place)
            row->moveTo(place);
        y += rowHeight;
    }
    itemsMoved();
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
    QJsonArray phones;
    for (const SortedRow& sorted : sortedRows()) {
        const PItemData& data = sorted.data;
        if (data.id.isEmpty() || data.status == DeviceGone || (data.status & DeviceExchanging) || !sorted.row->isSelected())
            continue;
        phones.append(phoneJson(data, nameKey, type == JsonNameAndOrdinal));
    }
    return phones;
}

QJsonArray PListView::getSelectedPhoneJson(const QStringList& idList)
{
    QJsonArray phones;
    for (const SortedRow& sorted : sortedRows()) {
        const PItemData& data = sorted.data;
        if (data.id.isEmpty() || data.status == DeviceGone || !idList.contains(data.id))
            continue;
        phones.append(phoneJson(data, QStringLiteral("name"), true));
    }
    return phones;
}
