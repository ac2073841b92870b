/*
 * Passes mouse, wheel and key input over a tile to that tile's phone while directOp is on. A press
 * on a picture picks masterPhone, which then gets the moves, the release, keys and pasted text,
 * while the wheel goes to the picture under the cursor. With controlMouse or controlKey on, the
 * input is repeated to the selected tiles other than the reference. Handlers that return false
 * leave the event to their caller. floatPhone is kept separately, for the tool window's position
 * and buttons.
 */
#include "phonepanel.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

// The nearest point of the tile's shown picture: a drag that ends off the picture still lifts the finger.
QPoint ontoPicture(const Phone& tile, const QPoint& pos)
{
    const QRect shown = tile.pictureWidget()->viewportRect();
    // An empty QRect has its right edge left of its left edge, which leaves no range to clamp to.
    if (shown.isEmpty())
        return pos;
    // QRect edges are inclusive: with a 100 by 200 picture at (0, 0), the point (130, -5) becomes
    // (99, 0).
    return QPoint(qBound(shown.left(), pos.x(), shown.right()), qBound(shown.top(), pos.y(), shown.bottom()));
}

} // namespace

Phone* PhonePanel::pictureAt(const QPoint& pos) const
{
    Phone* tile = tileAt(pos);
    if (!tile || tile->pictureWidget()->isHidden())
        return nullptr;
    const QPointF inTile = tile->mapFromScene(mapToScene(pos));
    return QRectF(tile->pictureWidget()->area()).contains(inTile) ? tile : nullptr;
}

QPointF PhonePanel::picturePos(const Phone* tile, const QPoint& pos) const
{
    // The result is not clamped: with the picture at (10, 20) in the tile, a cursor at (4, 50)
    // gives (-6, 30).
    return tile->mapFromScene(mapToScene(pos)) - tile->pictureWidget()->pos();
}

void PhonePanel::refreshControlPhoneList(ControlType type, QList<std::shared_ptr<Phone>>& list, bool button)
{
    Q_UNUSED(type)
    list.clear();
    const Phone* reference = button ? floatPhone.data() : masterPhone.data();
    const QString referenceId = reference ? reference->id() : QString();
    QMutexLocker lock(&tilesMutex);
    for (const auto& tile : qAsConst(tiles)) {
        if (tile->isSelected() && tile->id() != referenceId)
            list.append(tile);
    }
}

void PhonePanel::forEachControlled(ControlType type, bool button, const std::function<void(Phone&)>& send)
{
    // The list holds shared pointers and the lock is released before sending, so the tiles stay
    // alive and send may call code that takes tilesMutex.
    QList<std::shared_ptr<Phone>> controlled;
    refreshControlPhoneList(type, controlled, button);
    for (const auto& tile : qAsConst(controlled))
        send(*tile);
}

// ---- mouse and wheel ------------------------------------------------------------------------------------

bool PhonePanel::directPress(QMouseEvent* event)
{
    if (!directOp)
        return false;
    Phone* tile = tileAt(event->pos());
    if (!tile) {
        // With the id forgotten, the next press on the same tile announces the tool window's
        // position again.
        floatPhoneId.clear();
        return false;
    }
    if (pictureAt(event->pos()) != tile) {
        updateFloatWindowPos(tile); // a press on the tile's frame only moves the tool window
        return false;
    }
    directItem = tile;
    updateFloatWindowPos(tile);
    const Qt::MouseButton button = event->button();
    const QPointF pos = picturePos(tile, event->pos());
    if (!tile->mousePressEvent(button, pos.toPoint())) {
        floatPhoneId.clear();
        return false;
    }
    // Set before the fan-out, which skips masterPhone: otherwise this tile, if selected, would get
    // the press twice.
    masterPhone = tile;
    lastPoint = pos;
    if (controlMouse)
        forEachControlled(ControlMouse, false, [&](Phone& t) { t.mousePressEvent(button, pos.toPoint()); });
    return true;
}

bool PhonePanel::directMove(QMouseEvent* event)
{
    if (!directOp || !directItem || !masterPhone)
        return false;
    // Measured against the picture that was pressed, so a drag crossing into a neighbouring tile
    // still belongs to the first one.
    const QPointF now = picturePos(directItem, event->pos());
    const QPointF old = lastPoint;
    // Advanced even if the phone refuses the move. After a press at (10, 10), moves to (14, 10)
    // and (20, 10) send the steps 10 to 14 and 14 to 20.
    lastPoint = now;
    if (!masterPhone->mouseMoveEvent(old, now))
        return false;
    if (controlMouse)
        forEachControlled(ControlMouse, false, [&](Phone& t) { t.mouseMoveEvent(old, now); });
    return true;
}

bool PhonePanel::directRelease(QMouseEvent* event)
{
    if (!directOp)
        return false;
    bool taken = false;
    if (directItem && masterPhone) {
        const Qt::MouseButton button = event->button();
        const QPoint pos = ontoPicture(*masterPhone, picturePos(directItem, event->pos()).toPoint());
        taken = masterPhone->mouseReleaseEvent(button, pos);
        if (taken && controlMouse)
            forEachControlled(ControlMouse, false, [&](Phone& t) { t.mouseReleaseEvent(button, pos); });
    }
    // Ends the drag, so later moves are no longer sent to the phone; masterPhone stays set and
    // keeps receiving keys.
    directItem.clear();
    return taken;
}

bool PhonePanel::directWheel(QWheelEvent* event)
{
    if (!directOp)
        return false;
    Phone* tile = pictureAt(event->position().toPoint());
    if (!tile)
        return false;
    const QPoint pos = picturePos(tile, event->position().toPoint()).toPoint();
    const int delta = event->angleDelta().y();
    if (!tile->wheelEvent(pos, delta))
        return false;
    if (controlMouse)
        forEachControlled(ControlMouse, false, [&](Phone& t) { t.wheelEvent(pos, delta); });
    return true;
}

// ---- keys and paste -------------------------------------------------------------------------------------

bool PhonePanel::directKey(QKeyEvent* event, int action)
{
    // Keys follow the last accepted direct press, not the cursor; before one, they fall through to
    // the base class.
    if (!directOp || !masterPhone)
        return false;
    const int code = event->key(); // auto-repeated presses go too
    masterPhone->cloudKeyEvent(action, code);
    if (controlKey)
        forEachControlled(ControlKey, false, [&](Phone& t) { t.cloudKeyEvent(action, code); });
    event->accept();
    return true;
}

void PhonePanel::keyPressEvent(QKeyEvent* event)
{
    if (!directKey(event, 1))
        QGraphicsView::keyPressEvent(event);
}

void PhonePanel::keyReleaseEvent(QKeyEvent* event)
{
    if (!directKey(event, 2))
        QGraphicsView::keyReleaseEvent(event);
}

bool PhonePanel::eventFilter(QObject* watched, QEvent* event)
{
    // Runs ahead of keyPressEvent, and returning true stops the event there, before directKey
    // could forward it.
    if (watched == this && event->type() == QEvent::KeyPress && pasteShortcut(static_cast<QKeyEvent*>(event)))
        return true;
    return QGraphicsView::eventFilter(watched, event);
}

// Ctrl+V goes to the phones as pasted text through their streams, never as keys; an empty text too.
bool PhonePanel::pasteShortcut(QKeyEvent* event)
{
    if (!directOp || !masterPhone || !event->matches(QKeySequence::Paste))
        return false;
    const QString text = QApplication::clipboard()->text();
    masterPhone->msg_paste(text);
    if (controlKey)
        forEachControlled(ControlKey, false, [&](Phone& t) { t.msg_paste(text); });
    return true;
}

void PhonePanel::paste()
{
    const QString text = QApplication::clipboard()->text();
    // Unlike the shortcut, this path drops an empty clipboard text.
    if (!directOp || text.isEmpty() || !masterPhone)
        return;
    masterPhone->msg_paste(text);
    pasteList(text);
}

void PhonePanel::pasteList(QString text)
{
    // Emits the signal on behalf of each controlled tile; paste() has already handed masterPhone
    // the text.
    if (controlKey)
        forEachControlled(ControlKey, false, [&](Phone& t) { emit t.VEXAPaste(text); });
}

// ---- buttons and the floating tool window ---------------------------------------------------------------

void PhonePanel::msg_Home_Return_Task(QString name)
{
    static const QHash<QString, void (Phone::*)()> buttons{{QStringLiteral("Home"), &Phone::msg_Home},
                                                           {QStringLiteral("Return"), &Phone::msg_Return},
                                                           {QStringLiteral("Task"), &Phone::msg_Task}};
    // An unknown name yields a null member pointer, which the next test turns away.
    const auto send = buttons.value(name);
    if (!send || !directOp || !floatPhone)
        return;
    (floatPhone->*send)();
    // Here floatPhone is the reference, having just run the button; masterPhone still gets it if
    // it is another selected tile.
    if (controlKey)
        forEachControlled(ControlKey, true, [send](Phone& t) { (t.*send)(); });
}

void PhonePanel::buttonClicked(QString name)
{
    if (name == QLatin1String("Home") || name == QLatin1String("Return") || name == QLatin1String("Task")) {
        msg_Home_Return_Task(name);
        return;
    }
    if (name == QLatin1String("Paste")) {
        paste();
        return;
    }
    // The others act on the tile the tool window follows; "Input" does nothing.
    if (!floatPhone)
        return;
    if (name == QLatin1String("Control"))
        floatPhone->handToControl();
    else if (name == QLatin1String("Adb"))
        emit adbshell(floatPhone->id());
    else if (name == QLatin1String("Install"))
        emit installAPK(floatPhone->id());
}

void PhonePanel::setDiectOP(bool k)
{
    directOp = k;
    if (k)
        return;
    // Lets the next relayout place the tool window again, if direct operation is back on by then.
    floatUpdatePending = true;
    floatPhoneId.clear();
    emit selectedChanged(QPoint(-1, -1));
}

void PhonePanel::updateFloatWindowPos(Phone* tile)
{
    // A repeat for the same tile emits nothing, so floatPhoneId has to be cleared first when the
    // position must be sent again.
    if (!tile || tile->id() == floatPhoneId)
        return;
    floatPhoneId = tile->id();
    floatPhone = tile;
    emit selectedChanged(mapFromScene(tile->mapToScene(tile->boundingRect().bottomLeft())));
}

void PhonePanel::updateFloatWindowPosForce()
{
    if (!directOp || !floatPhone)
        return;
    floatPhoneId.clear();
    updateFloatWindowPos(floatPhone);
}

// After a relayout: the tool window follows its tile to its new place.
void PhonePanel::followFloatTile()
{
    if (!floatUpdatePending)
        return;
    floatUpdatePending = false;
    updateFloatWindowPosForce();
}

void PhonePanel::forgetTile(Phone* tile)
{
    // A QPointer turns null only when its object is destroyed, and a shared pointer held elsewhere
    // can keep a removed tile alive.
    if (masterPhone == tile)
        masterPhone.clear();
    if (directItem == tile)
        directItem.clear();
    if (floatPhone == tile) {
        floatPhone.clear();
        floatPhoneId.clear();
    }
    band.forget(tile);
}
