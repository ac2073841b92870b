/*
 * Paints a phone as a scene item whose look follows its state. The state and progress setters
 * store a value and ask for a repaint, and paint() reads both back. The id and error text are also
 * kept as item data, where code holding only a QGraphicsItem can read them.
 */
#include "pminiitem.h"

#include "theme.h"
#include "uploadrules.h"

#include <QPainter>

PMiniItem::PMiniItem(const QString& id, const QString& orderText, const QPointF& pos)
    : deviceId(id)
    , orderText(orderText)
{
    setPos(pos);
    setData(idData, id);
    setData(errorData, QString());
}

void PMiniItem::setState(int state)
{
    tileState = state;
    update();
}

void PMiniItem::setProgress(int progress)
{
    tileProgress = progress;
    update();
}

void PMiniItem::setErrorText(const QString& text)
{
    error = tileErrorText(text);
    setData(idData, deviceId);
    setData(errorData, error);
}

QRectF PMiniItem::boundingRect() const
{
    // The body takes the upper 45 units; the progress bar or result text uses the 15 below.
    return QRectF(0, 0, 30, 60);
}

QColor PMiniItem::bodyColor() const
{
    if (tileState == 2)
        return QColor(QStringLiteral("#20AA35"));
    if (tileState == 3)
        return Qt::red;
    return ColorPrimary;
}

void PMiniItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QColor body = bodyColor();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (tileState == 1) {
        painter->setBrush(QColor(QStringLiteral("#D3E6FD")));
        painter->drawRoundedRect(QRectF(0, 49, 30, 6), 3, 3);
        painter->setBrush(body);
        // The factor 30.0 keeps fractions: 45 percent gives a bar 13.5 wide.
        painter->drawRoundedRect(QRectF(0, 49, 30.0 * tileProgress / 100, 6), 3, 3);
    } else if (tileState == 2 || tileState == 3) {
        // Text is drawn with the pen, which is taken away again so that the body gets no outline.
        painter->setPen(body);
        painter->drawText(QRectF(0, 45, 30, 15), Qt::AlignCenter,
                          tileState == 2 ? QStringLiteral("成功") : QStringLiteral("失败"));
        painter->setPen(Qt::NoPen);
    }
    painter->setBrush(body);
    painter->drawRoundedRect(QRectF(0, 0, 30, 45), 3, 3);
    painter->setBrush(Qt::white);
    painter->drawRect(QRectF(10, 4, 10, 2));
    painter->drawEllipse(QRectF(14, 39, 4, 4));
    painter->setPen(Qt::white);
    painter->setFont(QFont(QStringLiteral("Arial"), 10));
    painter->drawText(QRectF(0, 0, 30, 45), Qt::AlignCenter, orderText);
}
