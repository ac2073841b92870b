/*
 * Turns mouse events into one of three states and paints the picture that belongs to it. The
 * handlers change the state through setState, which schedules a repaint, and paintEvent reads it.
 * A click is emitted only on release.
 */
#include "imagebutton.h"

#include "resources.h"

#include <QMouseEvent>
#include <QPainter>

ImageButton::ImageButton(QWidget* parent)
    : QWidget(parent)
{
}

void ImageButton::setNormalImage(const QString& path)
{
    setImage(normalPixmap, path);
}

void ImageButton::setHoverImage(const QString& path)
{
    setImage(hoverPixmap, path);
}

void ImageButton::setPressedImage(const QString& path)
{
    setImage(pressedPixmap, path);
}

void ImageButton::setImage(QPixmap& target, const QString& path)
{
    target = loadPicture(path);
    update();
}

void ImageButton::setState(State newState)
{
    state = newState;
    update();
}

void ImageButton::enterEvent(QEvent* event)
{
    setState(Hover);
    QWidget::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event)
{
    setState(Normal);
    QWidget::leaveEvent(event);
}

void ImageButton::mousePressEvent(QMouseEvent* event)
{
    // The base handler is not called: it would ignore the event and let it pass on to the parent.
    if (event->button() == Qt::LeftButton)
        setState(Pressed);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that ends a left press begun on this button goes further.
    if (event->button() != Qt::LeftButton || state != Pressed)
        return;
    // While the button is held Qt delivers the leave only after the release: a release outside is no click.
    if (!rect().contains(event->pos())) {
        setState(Normal);
        return;
    }
    setState(Hover);
    emit clicked();
}

void ImageButton::paintEvent(QPaintEvent*)
{
    const QPixmap& picture = state == Pressed ? pressedPixmap : state == Hover ? hoverPixmap : normalPixmap;
    if (picture.isNull())
        return;
    QPainter painter(this);
    // The picture is stretched to the widget's size, whatever its own proportions.
    painter.drawPixmap(rect(), picture);
}
