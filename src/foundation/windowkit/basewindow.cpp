/*
 * Provides the frame that derived windows share: it creates the title bar, connects its four
 * button signals to window actions and paints the rounded background. The title bar also stores
 * the geometry from before a maximise, which restoring reads back.
 */
#include "basewindow.h"

#include "mytitlebar.h"
#include "resources.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyleOption>

BaseWindow::BaseWindow(QWidget* parent) : QWidget(parent)
{
    initResources();
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    // Leaves the corners outside the rounded background see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    titleBar = new MyTitleBar(this);
    titleBar->move(0, 0);
    connect(titleBar, &MyTitleBar::signalButtonMinClicked, this, &BaseWindow::onButtonMinClicked);
    connect(titleBar, &MyTitleBar::signalButtonRestoreClicked, this, &BaseWindow::onButtonRestoreClicked);
    connect(titleBar, &MyTitleBar::signalButtonMaxClicked, this, &BaseWindow::onButtonMaxClicked);
    connect(titleBar, &MyTitleBar::signalButtonCloseClicked, this, &BaseWindow::onButtonCloseClicked);
}

void BaseWindow::loadStyleSheet(const QString& name)
{
    setStyleSheet(styleSheet() + styleSheetText(name).value_or(QString())); // a missing sheet leaves it unstyled
}

void BaseWindow::onButtonMinClicked()
{
    // Qt::Tool shares bits with other window types, so all its bits are compared; a nonzero test
    // would also match an ordinary window.
    if ((windowFlags() & Qt::Tool) == Qt::Tool)
        hide();
    else
        showMinimized();
}

void BaseWindow::onButtonRestoreClicked()
{
    QPoint pos;
    QSize size;
    titleBar->getRestoreInfo(pos, size);
    setGeometry(QRect(pos, size));
}

void BaseWindow::onButtonMaxClicked()
{
    // Must come before setGeometry, or restoring would return to the maximised size.
    titleBar->saveRestoreInfo(pos(), size());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Reaches 3 pixels past the available area on each side, as far as the corner radius in
    // paintEvent: 1920 x 1040 at (0, 0) becomes 1926 x 1046 at (-3, -3).
    setGeometry(available.adjusted(-3, -3, 3, 3));
}

void BaseWindow::onButtonCloseClicked()
{
    close();
}

void BaseWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // A QWidget subclass with its own paintEvent has to draw its style sheet background itself.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(background, QColor(236, 241, 245));
}
