/*
 * Enlarges labels and buttons whose text does not fit in the current font. Both entry points
 * polish first, so style sheet fonts count, then growToText compares the size from neededFor with
 * the widget's geometry and changes it only where it falls short.
 */
#include "textroom.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace {

// Room a push button keeps between its text and each side.
constexpr int buttonPadding = 4;

// An invalid size means "leave this widget alone"; growToText checks for it before comparing.
QSize neededFor(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text().isEmpty() || label->wordWrap() ? QSize() : label->sizeHint();
    auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button || button->text().isEmpty())
        return QSize();
    QSize needed = button->sizeHint();
    if (qobject_cast<const QPushButton*>(button))
        needed = needed.expandedTo(button->fontMetrics().size(Qt::TextShowMnemonic, button->text())
                                   + QSize(2 * buttonPadding, 0));
    return needed;
}

bool alignedRight(const QWidget* widget)
{
    auto* label = qobject_cast<const QLabel*>(widget);
    return label && (label->alignment() & (Qt::AlignRight | Qt::AlignTrailing));
}

void growToText(QWidget* widget)
{
    const QSize needed = neededFor(widget);
    QRect room = widget->geometry();
    if (!needed.isValid() || (needed.width() <= room.width() && needed.height() <= room.height()))
        return;
    if (needed.height() > room.height()) {
        // Needing 26 in a height of 20 moves the top up by 3, so 3 are added below too.
        room.translate(0, -(needed.height() - room.height()) / 2);
        room.setHeight(needed.height());
    }
    if (needed.width() > room.width()) {
        // QRect's right() is left + width - 1, hence the + 1: the right edge stays and the left
        // one moves out.
        if (alignedRight(widget))
            room.setLeft(room.right() + 1 - needed.width());
        else
            room.setWidth(needed.width());
    }
    // setGeometry would cut the new size to the old maximum.
    widget->setMaximumSize(widget->maximumSize().expandedTo(room.size()));
    widget->setGeometry(room);
}

} // namespace

void growTextsToFont(QWidget* form)
{
    form->ensurePolished();
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (widget->parentWidget() && !widget->parentWidget()->layout() && !widget->isWindow())
            growToText(widget);
    }
}

void growTextsToFont(std::initializer_list<QWidget*> widgets)
{
    for (QWidget* widget : widgets) {
        widget->ensurePolished();
        growToText(widget);
    }
}
