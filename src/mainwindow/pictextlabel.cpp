/*
 * Draws picture and caption by hand on top of what QLabel paints. sizeHint() and paintEvent()
 * share captionFont() and reckon the picture's square from the label's height, so a change to one
 * must be matched in the other.
 */
#include "pictextlabel.h"

#include <QDebug>
#include <QPainter>

namespace {

constexpr int pictureSide = 20;
constexpr int captionMargin = 4;

QFont captionFont()
{
    return QFont(QStringLiteral("仿宋"), 12);
}

} // namespace

PicTextLabel::PicTextLabel(QString imagePath, QString text, QWidget* parent)
    : QLabel(parent), image(imagePath), caption(std::move(text))
{
    if (image.isNull())
        qDebug() << "image null";
}

QSize PicTextLabel::sizeHint() const
{
    const QSize plain = QLabel::sizeHint();
    const int captionWidth = QFontMetrics(captionFont()).horizontalAdvance(caption);
    // At a height of 30 and a caption 60 px wide this asks for 30 + 60 + 4 = 94 px.
    return {qMax(plain.width(), height() + captionWidth + captionMargin), plain.height()};
}

void PicTextLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setFont(captionFont());
    painter.setPen(QColor(QStringLiteral("#f6f6f6")));
    const int inset = (height() - pictureSide) / 2;
    if (!image.isNull())
        painter.drawImage(QRect(inset, inset, pictureSide, pictureSide), image);
    // The text area ends 5 px before the right edge: in a label of 94 by 30 it runs from 25 to 89.
    painter.drawText(QRect(height() - 5, 0, width() - height(), height()), Qt::AlignCenter, caption);
}
