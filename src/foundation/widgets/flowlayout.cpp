/*
 * Arranges items in rows with one routine, doLayout, that either measures or places. Qt asks
 * heightForWidth for the height a width needs, which is a dry run, and later calls setGeometry,
 * which moves the items by the same arithmetic, so both agree. The layout owns the items in
 * itemList until takeAt hands one out.
 */
#include "flowlayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent)
    , hSpace(hSpacing)
    , vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    itemList.append(item);
}

int FlowLayout::count() const
{
    return itemList.size();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // value() gives null for an index out of range, which is how Qt's walks over a layout find the
    // end.
    return itemList.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= itemList.size())
        return nullptr;
    return itemList.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The widest and the tallest minimum are combined, since rows can wrap until each holds one
    // item.
    for (const QLayoutItem* item : itemList)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(2 * margins.left(), 2 * margins.top());
}

int FlowLayout::spacingFor(int ownSpacing, QStyle::PixelMetric metric, QLayoutItem* item,
                           Qt::Orientation orientation) const
{
    // An explicit spacing wins, 0 included; only a negative one is looked up.
    if (ownSpacing >= 0)
        return ownSpacing;
    int spacing = -1;
    if (const QObject* owner = parent()) {
        if (owner->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(owner);
            spacing = widget->style()->pixelMetric(metric, nullptr, widget);
        } else {
            // A nested layout has a layout as its parent and takes over that one's spacing.
            spacing = static_cast<const QLayout*>(owner)->spacing();
        }
    }
    if (spacing < 0 && item->widget())
        spacing = item->widget()->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation);
    return spacing;
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(left, top, -right, -bottom);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;

    for (QLayoutItem* item : itemList) {
        const int spaceX = spacingFor(hSpace, QStyle::PM_LayoutHorizontalSpacing, item, Qt::Horizontal);
        const int spaceY = spacingFor(vSpace, QStyle::PM_LayoutVerticalSpacing, item, Qt::Vertical);
        const QSize hint = item->sizeHint();
        // nextX includes the gap after the item, which the test below takes off again. In an area
        // of 100 from x = 0, right() is 99: with items of 40 and gaps of 10 the second ends at 90
        // and stays, the third would end at 140 and wraps.
        int nextX = x + hint.width() + spaceX;
        // The first item of a row stays in it, however wide.
        if (nextX - spaceX > area.right() && lineHeight > 0) {
            x = area.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // y already includes the top margin. Two rows of 20 with a gap of 5 and margins of 9 give 34 +
    // 20 + 9 = 63.
    return y + lineHeight - rect.y() + bottom;
}
