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
    rows.append(row);
    addItem(row.data());
    ++rowCount;
    refresh();
    return row;
}

void PListView::removeDevice(const QString& id)
{
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&id](const QSharedPointer<PListItem>& row) { return row->itemData().id == id; });
    if (found != rows.end()) {
        const QSharedPointer<PListItem> row = *found;
        rows.erase(found);
        removeItem(row.data());
        --rowCount;
    }
    refresh();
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
        sorted.append({std::move(data), order, row.data()});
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
    const QStringList groups = DeviceFilters::groupList(groupFilter);
    qreal y = rowTop;
    for (const SortedRow& sorted : sortedRows()) {
        const bool shown = passesFilters(sorted.data, groups);
        sorted.row->pSetVisable(shown);
        if (!shown || sorted.data.id.isEmpty())
            continue;
        const QPointF place(rowX, y);
        if (sorted.row->topLeft() != place)
            sorted.row->moveTo(place);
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
    refresh();
}

void PListView::setFilterVipType(int filter)
{
    if (productFilter == filter)
        return;
    productFilter = filter;
    refresh();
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
    refresh();
    verticalScrollBar()->setValue(0);
}

void PListView::setSearchText(const QString& text)
{
    if (searchText == text)
        return;
    searchText = text;
    refresh();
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
