#include "plistitem.h"

#include "listclock.h"
#include "theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGraphicsItem>

namespace {

// The hidden check box's geometry, in row coordinates: the hit area of clicks.
constexpr QRect checkBoxArea(0, 0, 20, 20);
// A click this close to the box still ticks it.
constexpr int checkBoxSlack = 6;
constexpr qint64 secondsPerDay = 86400;

struct RowColors {
    QColor hoverBg;
    QColor selectBg;
    QColor selectFg;
    QColor normalFg;
    QColor timeOffline;
    QColor timeOutdate;
    QColor timeWillOutdate;
    QColor timeNormal;
};

// The built-in themes have no list keys, and black for all of them would draw a selected row black on black:
// a key the theme lacks takes the theme colour of the same role.
QColor listColor(const char* key, const ThemeColorKey& fallback)
{
    const QString name = QLatin1String(key);
    const QColor color = themeColor(name); // loads the theme on first use
    return themeColorMap().contains(name) ? color : QColor(fallback);
}

// Without a list key the hover takes a light tint of the primary colour: the theme's dark background is
// almost white and would not show on the list.
QColor hoverColor()
{
    const QString name = QStringLiteral("ColorListHoverBg");
    const QColor color = themeColor(name);
    if (themeColorMap().contains(name))
        return color;
    QColor tint(ColorPrimary);
    tint.setAlpha(56);
    return tint;
}

// Read at the first paint and kept: a theme change shows at the next start.
const RowColors& rowColors()
{
    static const RowColors colors{
        hoverColor(),                                       listColor("ColorListSelectBg", ColorPrimary),
        listColor("ColorListSelectFg", ColorFontWhite),     listColor("ColorListNomalFg", ColorFontBlack),
        listColor("ColorTimeOffline", ColorInfo),           listColor("ColorTimeOutdate", ColorDanger),
        listColor("ColorTimeWillOutdate", ColorWarning),    listColor("ColorTimeNomal", ColorSuccess),
    };
    return colors;
}

struct RemainingTime {
    qint64 left;
    qint64 days;
    qint64 hours;
    qint64 minutes;
};

RemainingTime remainingTime(qint64 expireTime)
{
    const qint64 left = expireTime - ListClock::instance().now();
    return {left, left / secondsPerDay, (left % secondsPerDay) / 3600, (left % 3600) / 60};
}

QString remainingText(const RemainingTime& t)
{
    if (t.left < 0)
        return QStringLiteral("过期");
    if (t.days == 0)
        return t.hours == 0 ? QStringLiteral("%1分").arg(t.minutes) : QStringLiteral("%1时").arg(t.hours);
    return QStringLiteral("%1天").arg(t.days);
}

QColor remainingColor(const RemainingTime& t, bool online)
{
    const RowColors& colors = rowColors();
    if (!online)
        return colors.timeOffline;
    if (t.left < 0)
        return colors.timeOutdate;
    return t.days < 4 ? colors.timeWillOutdate : colors.timeNormal;
}

// Length of the first line: the characters whose running width still fits, at least one.
int firstLineLength(const QString& text, const QFontMetricsF& metrics, qreal width)
{
    qreal used = 0;
    int length = 0;
    while (length < text.size()) {
        const int step = text.at(length).isHighSurrogate() && length + 1 < text.size() ? 2 : 1;
        used += metrics.horizontalAdvance(text.mid(length, step));
        if (used > width && length > 0)
            break;
        length += step;
    }
    return length;
}

} // namespace

PListItem::PListItem(const PItemData& data, qreal x, qreal y, qreal width, qreal height, QGraphicsItem* parent)
    : QGraphicsItem(parent), rect(x, y, width, height)
{
    setFlags(ItemIsSelectable | ItemIgnoresTransformations);
    setAcceptHoverEvents(true);
    // The tool tip is set at the first paint, which gives it the remaining time: a row out of view can't be
    // hovered, and rows never in view are most rows of a large account.
    storeRecord(data);
    setSelected(data.selected);
}

PListItem::~PListItem() = default;

QRectF PListItem::boundingRect() const
{
    return placedRect();
}

quint64 PListItem::sortKeyWrites = 0;

// Every column draws from the record: a row whose record changed repaints, in view or when it comes into view.
void PListItem::setItemData(const PItemData& record)
{
    if (record.order != record_.order || record.indexID != record_.indexID || record.expireTime != record_.expireTime
        || record.id != record_.id)
        ++sortKeyWrites;
    storeRecord(record);
}

void PListItem::storeRecord(const PItemData& record)
{
    if (record.order != record_.order)
        orderNumber_ = record.order.toInt();
    record_ = record;
    update();
}

void PListItem::setData(int key, const QVariant& value)
{
    if (key == PItemDataRole)
        setItemData(value.value<PItemData>());
    else
        QGraphicsItem::setData(key, value);
}

QVariant PListItem::data(int key) const
{
    return key == PItemDataRole ? QVariant::fromValue(record_) : QGraphicsItem::data(key);
}

template <typename T>
bool PListItem::updateField(T PItemData::*field, const T& value)
{
    PItemData record = itemData();
    if (record.*field == value)
        return false;
    record.*field = value;
    setItemData(record);
    return true;
}

void PListItem::moveTo(const QPointF& topLeft)
{
    prepareGeometryChange();
    rect.moveTopLeft(band_ ? topLeft - QPointF(0, band_->top) : topLeft);
}

void PListItem::placeInBand(std::shared_ptr<const PListBand> band, qreal offset)
{
    band_ = std::move(band);
    rect.moveTop(offset);
}

void PListItem::leaveBand()
{
    rect = placedRect();
    band_.reset();
}

bool PListItem::clicked(QPoint clickPos)
{
    const QRect hitArea = checkBoxArea.adjusted(-checkBoxSlack, -checkBoxSlack, checkBoxSlack, checkBoxSlack);
    if (!hitArea.contains(clickPos))
        return false;
    pSetChecked(!isChecked());
    return true;
}

void PListItem::pSetSelected(bool selected)
{
    if (selected == record_.selected)
        return;
    setFlag(ItemIsSelectable, true);
    setSelected(selected);
    // A hidden row cannot be selected: the record keeps what the item really is.
    storeSelection(isSelected());
}

void PListItem::storeSelection(bool selected)
{
    if (!updateField(&PItemData::selected, selected))
        return;
    tellWatcher(Change::Selected);
    emit selectedChanged(selected);
    emit selectedChangedSig(selected);
}

QVariant PListItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Every selection change reaches the record and the registry, also for rows out of view or being hidden,
    // which are never painted.
    if (change == ItemSelectedHasChanged)
        storeSelection(value.toBool());
    else if (change == ItemVisibleHasChanged)
        shown = value.toBool();
    return QGraphicsItem::itemChange(change, value);
}

void PListItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->ignore();
}

void PListItem::pSetChecked(bool checked)
{
    if (!updateField(&PItemData::checked, checked))
        return;
    tellWatcher(Change::Checked);
    emit checkedChangedSig(checked, id());
}

void PListItem::pSetGroup(const QString& group)
{
    PItemData record = itemData();
    if (record.group == group)
        return;
    record.group = group.isEmpty() ? QStringLiteral("----") : group;
    setItemData(record);
    emit groupChanged(group);
}

void PListItem::pSetName(const QString& name)
{
    if (updateField(&PItemData::name, name))
        emit nameChanged(name);
}

void PListItem::pSetOrder(int order)
{
    PItemData record = itemData();
    if (record.order.toInt() == order)
        return;
    record.order = orderText(order);
    setItemData(record);
    emit orderChanged(record.order);
}

void PListItem::pSetIndexID(int indexID)
{
    updateField(&PItemData::indexID, indexID);
}

void PListItem::pSetDataCenterID(int DataCenterID)
{
    updateField(&PItemData::dataCenterID, DataCenterID);
}

void PListItem::pSetCustomTypeID(int customTypeID)
{
    updateField(&PItemData::customTypeID, customTypeID);
}

void PListItem::pSetVisable(bool visable)
{
    setVisible(visable);
    tellWatcher(Change::Visible);
    emit visableChanged(visable);
}

void PListItem::tellWatcher(Change change)
{
    if (watcher_)
        watcher_(change);
}

bool PListItem::isPSelected() const
{
    return record_.selected;
}

bool PListItem::isChecked() const
{
    return record_.checked;
}

QString PListItem::id() const
{
    return record_.id;
}

void PListItem::ControlChanged(bool)
{
}

void PListItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const PItemData record = itemData();
    const RowColors& colors = rowColors();
    painter->save();

    const QRectF placed = placedRect();
    const QRectF shape(placed.x(), placed.y(), placed.width() - 1, placed.height() - 1);
    if (option->state & QStyle::State_MouseOver)
        painter->fillRect(shape, colors.hoverBg);
    if (record.selected)
        painter->fillRect(shape, colors.selectBg);
    const QColor textColor = record.selected ? colors.selectFg : colors.normalFg;

    const qreal left = shape.left();
    const qreal top = shape.top() + 8;
    painter->setFont(QFont(QStringLiteral("Microsoft Yahei"), 9));
    painter->setPen(textColor);
    // The number cell holds four digits; a longer number (an account of 10,000 phones and more) widens it,
    // and the name cell, which ends where it did, gives up the room.
    const qreal numberWidth = qMax<qreal>(34, QFontMetricsF(painter->font()).horizontalAdvance(record.order) + 4);
    painter->drawText(QRectF(left + 29, top, numberWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, record.order);
    paintTextCell(painter, QRectF(left + 29 + numberWidth, top, 123 - numberWidth, 20), record.name);
    paintTextCell(painter, QRectF(left + 160, top, 53, 20), record.group);
    paintRemainingTime(painter, QRectF(left + 218, top, 40, 20), record, textColor);
    paintCheckBox(painter, QRectF(left + 5, top, 20, 20), record.checked);
    painter->restore();
}

void PListItem::paintTextCell(QPainter* painter, const QRectF& cell, const QString& text) const
{
    const int length = firstLineLength(text, QFontMetricsF(painter->font()), cell.width());
    if (length >= text.size()) {
        // On the same middle line as the number and the remaining time.
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    const QRectF twoLines(cell.left(), cell.top() - 7, cell.width(), 34);
    painter->drawText(twoLines, Qt::AlignLeft | Qt::AlignTop, text.left(length));
    painter->drawText(twoLines, Qt::AlignLeft | Qt::AlignBottom, text.mid(length));
}

void PListItem::paintRemainingTime(QPainter* painter, const QRectF& cell, const PItemData& record,
                                   const QColor& textColor)
{
    const RemainingTime time = remainingTime(record.expireTime);
    painter->setPen(record.selected ? textColor : remainingColor(time, record.online != 0));
    painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, remainingText(time));

    QString tip = QStringLiteral("剩余时间：%1天%2时%3分").arg(time.days).arg(time.hours).arg(time.minutes);
    if (record.online == 0)
        tip.prepend(QStringLiteral("[维护中]"));
    if (tip != lastToolTip) {
        lastToolTip = tip;
        setToolTip(tip);
    }
}

void PListItem::paintCheckBox(QPainter* painter, const QRectF& cell, bool checked)
{
    if (!checkBox) {
        checkBox = std::make_unique<QCheckBox>();
        checkBox->setFixedSize(checkBoxArea.size());
        checkBox->move(checkBoxArea.topLeft());
    }
    QStyleOptionButton box;
    box.rect = cell.toRect();
    box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter, checkBox.get());
}
