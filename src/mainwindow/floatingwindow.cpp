/*
 * Builds a frameless strip of icon buttons from a table and turns clicks and wheel turns into
 * signals, leaving the action to the receiver. Dragging runs through the three mouse handlers,
 * which share dragOffset: a press on the handle sets it, moves follow it, and a release clears it.
 */
#include "floatingwindow.h"

#include "resources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>

namespace {

constexpr QSize handleSize(15, 25);
constexpr QSize iconSize(25, 25);
constexpr int rowMargin = 3;

struct StripButton {
    const char* name;
    const char* toolTip;
    const char* icon;
};

// Shown left to right in this order. The name is both the object name and what buttonClicked
// carries, so renaming an entry also changes what receivers get.
const StripButton stripButtons[] = {
    {"Task", "任务", ":/resource/float/task.png"},
    {"Home", "主页", ":/resource/float/home.png"},
    {"Return", "返回", ":/resource/float/return.png"},
    {"Control", "放大", ":/resource/float/control.png"},
    {"Paste", "粘贴", ":/resource/float/paste.png"},
    {"Install", "上传", ":/resource/float/install.png"},
    {"Close", "关闭", ":/resource/float/close.png"},
};

} // namespace

FloatingWindow::FloatingWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FloatingWindow"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("m_frame"));
    frame->setStyleSheet(QStringLiteral("#m_frame { background-color: #F6FAFF; border: 1px solid #808080; }"));
    outer->addWidget(frame);
    buttonRow = new QHBoxLayout(frame);
    buttonRow->setContentsMargins(rowMargin, rowMargin, rowMargin, rowMargin);
    setStyleSheet(QStringLiteral("#FloatingWindow { background-color: #F6FAFF; border: 1px solid #808080; }"));

    dragHandle = new QLabel(frame);
    dragHandle->setFixedSize(handleSize);
    dragHandle->setAlignment(Qt::AlignCenter);
    dragHandle->setPixmap(loadPicture(QStringLiteral(":/resource/float/drag.png")));
    buttonRow->addWidget(dragHandle);

    // These flags make the strip a window of its own despite its parent, so move() takes screen
    // coordinates.
    setWindowFlags(Qt::CoverWindow | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("工具条"));
    for (const StripButton& button : stripButtons)
        addButton(QLatin1String(button.name), QString::fromUtf8(button.toolTip), QLatin1String(button.icon));
}

void FloatingWindow::addButton(const QString& name, const QString& toolTip, const QString& icon)
{
    auto* button = new QPushButton(frame);
    button->setObjectName(name);
    button->setToolTip(toolTip);
    button->setIcon(QIcon(loadPicture(icon)));
    button->setIconSize(iconSize);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #F6FAFF; border: none; }QPushButton:pressed { background-color: #E1E5EE; }"));
    buttons << button;
    buttonRow->addWidget(button);
    // Close is told apart by its name and never reaches buttonClicked.
    if (name == QLatin1String("Close"))
        connect(button, &QPushButton::clicked, this, &FloatingWindow::closeSig);
    else
        connect(button, &QPushButton::clicked, this, [this, name] { emit buttonClicked(name); });
}

void FloatingWindow::mousePressEvent(QMouseEvent* event)
{
    // The handle's geometry is relative to the frame while the event's position is relative to the
    // window, hence the mapping.
    if (event->button() == Qt::LeftButton && dragHandle->geometry().contains(frame->mapFrom(this, event->pos()))) {
        dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    // Any other press drops the offset, so a later move cannot drag the strip.
    dragOffset = QPoint();
    QWidget::mousePressEvent(event);
}

void FloatingWindow::mouseMoveEvent(QMouseEvent* event)
{
    // A null offset means no drag. The row's 3-pixel margin keeps the handle off the window's
    // corner, so a press on it does not give (0, 0).
    if (event->buttons().testFlag(Qt::LeftButton) && !dragOffset.isNull()) {
        move(event->globalPos() - dragOffset);
        event->accept();
        return;
    }
    dragOffset = QPoint();
    QWidget::mouseMoveEvent(event);
}

void FloatingWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // Whichever button is released, the drag ends.
    dragOffset = QPoint();
    QWidget::mouseReleaseEvent(event);
}

void FloatingWindow::wheelEvent(QWheelEvent* event)
{
    // The event is passed on by pointer, so a receiver must be connected directly; a queued one
    // would run after the event is gone.
    emit wheelEventSig(event);
}
