/*
 * Paints a number beside a small phone outline on a gradient bar whose width fitSize derives from
 * the digits, for the constructor and setNumber alike.
 */
#include "floatnumwidget.h"

#include "theme.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

constexpr int badgeHeight = 24;

} // namespace

FloatNumWidget::FloatNumWidget(int number, QWidget* parent) : QWidget(parent), number_(number)
{
    fitSize();
}

void FloatNumWidget::setNumber(int newNumber)
{
    number_ = newNumber;
    fitSize();
    setVisible(number_ >= 2);
    // Needed when the digit count stays the same, as from 12 to 13: the size does not change then,
    // so no resize brings a repaint.
    update();
}

void FloatNumWidget::fitSize()
{
    const int digits = QString::number(number_).size();
    // 7 gives 46 px, 20 gives 56 and 128 gives 66; the text in paintEvent starts at x 28.
    setFixedSize(digits < 2 ? 46 : 10 * digits + 36, badgeHeight);
}

void FloatNumWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor primary = ColorPrimary;
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, primary);
    gradient.setColorAt(1, primary.lighter(120));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.setRenderHint(QPainter::Antialiasing); // the corners only: 1 px lines stay sharp without it
    painter.drawRoundedRect(rect(), 6, 6);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // A phone outline with its home button.
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRect(10, 2, 11, 20), 2, 2);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(14, 16, 2, 2));

    painter.setFont(QFont(QStringLiteral("Arial"), 13));
    painter.drawText(QRect(28, 2, width() - 28, 20), Qt::AlignLeft | Qt::AlignVCenter, QString::number(number_));
}
