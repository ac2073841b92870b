/*
 * Sizes and paints a button whose icon and title can be hidden separately. The setters record what
 * is shown and pass a height to applyHeight(), and paintEvent() places icon and title from the
 * same fields, so heights and offsets must be changed together.
 */
#include "mybutton.h"

#include <QPainter>

namespace {

constexpr int fullHeight = 39;
constexpr int lineHeight = 18;

} // namespace

MyButton::MyButton(QWidget* parent)
    : PaintedButton(parent)
{
    setFixedSize(30, fullHeight);
}

void MyButton::setTitle(QString title, QString second)
{
    title1 = title;
    title2 = second;
    if (title2.isEmpty()) {
        titleHeight = lineHeight;
    } else {
        titleHeight = 2 * lineHeight;
        setTitleVisible(titleVisible);
    }
    setToolTip(title1);
    update();
}

void MyButton::setTitle(QString title)
{
    setTitle(title, QString());
}

QString MyButton::title()
{
    return title1 + title2;
}

void MyButton::setIconVisible(bool visible)
{
    iconVisible = visible;
    // Title only, one line: 18 + 6 = 24.
    applyHeight(visible ? fullHeight : titleHeight + 6);
}

void MyButton::setTitleVisible(bool visible)
{
    titleVisible = visible;
    // Icon only, beside a one-line title: 39 - 18 = 21.
    applyHeight(visible ? fullHeight : fullHeight - titleHeight);
}

void MyButton::applyHeight(int h)
{
    // A second line adds its 18 px here, 39 + 18 = 57, so callers can pass fullHeight for either
    // kind of title.
    if (h == fullHeight && !title2.isEmpty())
        h = 57;
    setMinimumHeight(h);
    setMaximumHeight(h);
    setFixedSize(30, h);
    resize(30, h);
    update();
}

void MyButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    fillFace(painter);
    if (iconVisible) {
        // With icon and one line, (39 - 18 - 20) / 2 rounds to 0, so the icon ends at 20, where
        // the title starts.
        const int y = titleVisible ? (height() - titleHeight - iconSize) / 2 : (height() - iconSize) / 2;
        painter.drawPixmap(QRect((width() - iconSize) / 2, y, iconSize, iconSize), icon);
    }
    if (!titleVisible)
        return;
    useTitleFont(painter);
    const int top = iconVisible ? iconSize : 3;
    painter.drawText(QRect(0, top, width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop, title1);
    if (!title2.isEmpty())
        painter.drawText(QRect(0, top + lineHeight, width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop, title2);
}
