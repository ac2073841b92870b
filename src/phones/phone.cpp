/*
 * Creates and destroys the tile of one device and moves it between the wall and the control
 * windows. A double click leads to handToControl, which raises the window already showing the
 * phone or passes the tile to the main one. The setters for control record the new state, announce
 * it and adjust the stream, and pSetSelected refuses to deselect a tile while it is under control.
 */
#include "phone.h"

#include "controlrender.h"
#include "resources.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QThread>
#include <QTimer>

Phone::Phone(int order, const QString& id, const QString& name, const QString& group, int indexID, const QRectF& r,
             QGraphicsItem* parent)
    : QGraphicsItem(parent), id_(id), order_(order), indexID_(indexID), group_(group), frameWatchdog(new QTimer(this))
{
    initResources();
    connect(frameWatchdog, &QTimer::timeout, this, &Phone::watchFrames);
    frameWatchdog->start(1000);
    ctx->name = name;
    ctx->rect = r;
    setFlag(QGraphicsItem::ItemIsSelectable);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption); // a new frame repaints the picture area only
    setAcceptHoverEvents(true);
    buildStatePictures();
}

std::shared_ptr<Phone> Phone::create(int order, const QString& id, const QString& name, const QString& group,
                                     int indexID, const QRectF& rect)
{
    // The tile owns a timer and sits in a scene, so it must not be deleted from another thread.
    // deleteLater needs a running event loop on the tile's thread.
    return std::shared_ptr<Phone>(new Phone(order, id, name, group, indexID, rect), [](Phone* tile) {
        if (QThread::currentThread() == tile->thread())
            delete tile;
        else
            tile->deleteLater();
    });
}

Phone::~Phone()
{
    Q_ASSERT(QThread::currentThread() == thread());
    *selfForPictures = nullptr;
    // shared_from_this() can no longer be used here, since the last shared holder is already gone.
    releaseStream();
}

void Phone::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    Q_UNUSED(event)
    handToControl();
}

void Phone::handToControl()
{
    if (status_ & (0x10 | 0x20))
        return;
    if (!ctx->ready()) {
        qDebug() << "Phone::offline" << id_ << true;
        return;
    }
    if (ctx->state.streamLost) {
        emit reportReconnectSig();
        restartSw();
    }
    // A secondary window takes precedence: it is only raised, and the main window keeps the phone
    // it has.
    if (secondaryRender) {
        secondaryRender->raiseWindow();
        return;
    }
    // Another phone is released first to make room. If the window holds this phone but the tile is
    // not marked as in control, the hand-off below runs again.
    if (mainRender && mainRender->hasControlPhone()) {
        if (mainRender->controlPhoneId() != id_) {
            mainRender->releaseControlPhone();
        } else if (isInControl()) {
            mainRender->raiseWindow();
            return;
        }
    }
    if (!ctx->stream() || !mainRender)
        return;
    ctx->state.inControl = true;
    // Needs a tile held by a shared pointer, as create() returns; shared_from_this() throws
    // otherwise.
    mainRender->setControlPhone(shared_from_this());
    emit InControlChanged(true);
    updateScreenCast();
    update();
}

void Phone::setSecondaryControlRender(ControlRender* render)
{
    // From here isInControl() is true for a non-null window, even if the tile has no stream and
    // the method returns early without a signal.
    secondaryRender = render;
    if (!render) {
        applyNextQuality = true;
        emit InControlChanged(false);
        updateScreenCast();
        return;
    }
    if (!ctx->stream())
        return;
    if (ctx->state.streamLost)
        restartSw();
    render->setControlPhone(shared_from_this());
    emit InControlChanged(true);
    updateScreenCast();
}

void Phone::setInControl(bool inControl)
{
    controlSwitchPending = true;
    ctx->state.inControl = inControl;
    if (!inControl)
        setZoomQuality(zoom);
    update();
    emit InControlChanged(inControl);
    if (!ctx->stream()) {
        controlSwitchPending = false; // nothing to settle: the tile must draw again
        return;
    }
    // Let the switch settle before pictures are drawn on the tile again.
    QTimer::singleShot(100, this, [this] {
        // The tile is the timer's context object, so this does not run after the tile is
        // destroyed.
        controlSwitchPending = false;
        emit refreshScreenReq();
    });
}

void Phone::pSetSelected(bool selected)
{
    if (isInControl() && !selected) {
        // Only control by the main window answers with the signal; under a secondary window the
        // request is dropped silently.
        if (ctx->state.inControl)
            emit selectedChanged(true);
        return;
    }
    if (selected && ctx->ready() && ctx->state.onOff)
        setVisible(true);
    cachedSelected = selected;
    // setSelected(true) has no effect on an item without this flag.
    setFlag(QGraphicsItem::ItemIsSelectable);
    setSelected(selected);
    update();
    emit beSettedSelected();
}

void Phone::pSetName(QString name)
{
    ctx->name = name;
    buildStatePictures();
    update();
}

void Phone::pSetOrder(QString order)
{
    // Text that is not a decimal number gives order 0.
    order_ = order.toInt(nullptr, 10);
    buildStatePictures();
    update();
}
