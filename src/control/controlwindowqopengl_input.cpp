/*
 * Turns mouse, wheel, keyboard and paste events into calls on the controlled phone and the phones
 * synchronised with it. A mouse position passes through transPoint, which removes the side bars
 * and the picture's turn, then through normalised, which makes it a fraction of the picture;
 * presses and releases are also snapped to a grid. targetPhones picks the receivers anew for each
 * event. lastPoint links the mouse handlers: presses and moves set it, moves measure their
 * distance from it and releases are sent at it.
 */
#include "controlwindowqopengl.h"

#include "appoptions.h"
#include "controltargets.h"
#include "devicemanager.h"
#include "phone.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThreadPool>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int touchPress = 1025;
constexpr int touchRelease = 1026;

enum Scope { MouseScope = 0, KeyScope = 1 };

// Keys that go to the phones as key events; every other key goes as its text.
bool isPhoneKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return true;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Pause:
    case Qt::Key_Print:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Shift:
        return true;
    default:
        return false;
    }
}

// Cuts down to the grid line at or below: 0.503 in 144 steps is 72.4, so 72 / 144 = 0.5.
float snap(float value, int steps)
{
    return std::trunc(value * float(steps)) / float(steps);
}

bool sameMouse()
{
    return readBoolSetting(SettingKey::same_mouse);
}

} // namespace

// Width the picture really covers. A 1080 x 2400 picture in a maximised 1900 x 1000 widget covers
// 1080 * 1000 / 2400 = 450; the height test keeps the division from zero and from the initial -1
// size.
int ControlWindowQOpenGL::width0()
{
    const bool letterboxed = controlWindow->isMaximized() && pictureSize.height() >= pictureSize.width() &&
                             pictureSize.height() > 0;
    if (!letterboxed)
        return width();
    return pictureSize.width() * height() / pictureSize.height();
}

// With those 450 of 1900 pixels each side bar is 725 wide, so a click at (925, 500) becomes x =
// 200: (200, 500) unturned, (500, 250) for a picture turned by 90.
QPoint ControlWindowQOpenGL::transPoint(QPoint p)
{
    const int w0 = width0();
    int x = p.x();
    const int y = p.y();
    if (controlWindow->isMaximized() && pictureSize.height() >= pictureSize.width())
        x -= (width() - w0) / 2;
    clockwise %= 360;
    switch (clockwise) {
    case 90:
        return QPoint(y, w0 - x);
    case 180:
        return QPoint(w0 - x, height() - y);
    case 270:
        return QPoint(height() - y, x);
    default:
        return QPoint(x, y);
    }
}

// Has to swap the sides in the same cases as transPoint: at 90 degrees the extent is 1000 x 450,
// and (500, 250) normalises to about (0.5, 0.56).
QSizeF ControlWindowQOpenGL::pictureExtent()
{
    const int w0 = width0();
    if (clockwise % 180 == 0)
        return QSizeF(w0, height());
    return QSizeF(height(), w0);
}

QPointF ControlWindowQOpenGL::normalised(const QPoint& p)
{
    const QSizeF extent = pictureExtent();
    return QPointF(float(p.x()) / float(extent.width()), float(p.y()) / float(extent.height()));
}

// The long side of the picture moves in 256 steps and the short side in 144, whatever the phones' sizes,
// so one press lands on the same spot of every synchronised phone.
QPointF ControlWindowQOpenGL::snapped(QPointF point)
{
    if (!sameMouse())
        return point;
    const QSizeF extent = pictureExtent();
    const bool tall = extent.height() > extent.width();
    return QPointF(snap(float(point.x()), tall ? 144 : 256), snap(float(point.y()), tall ? 256 : 144));
}

QList<std::shared_ptr<Phone>> ControlWindowQOpenGL::targetPhones(int scope)
{
    const QString key = scope == MouseScope ? SettingKey::same_mouse : SettingKey::same_key;
    // Without a controlled phone the setting is not even read and synchronisation counts as off.
    return controlTargets(phone, phone && readBoolSetting(key), registry.get());
}

void ControlWindowQOpenGL::sendTouch(const QPointF& point, int type)
{
    for (const auto& target : targetPhones(MouseScope))
        target->cloudTouch(float(point.x()), float(point.y()), type);
}

void ControlWindowQOpenGL::mousePressEvent(QMouseEvent* event)
{
    // Kept in widget coordinates, before any turning, because the input method query answers in
    // them.
    if (event->button() == Qt::LeftButton)
        imAnchor = event->pos();
    lastPoint = transPoint(event->pos());
    if (!phone)
        return;
    const QPointF point = snapped(normalised(lastPoint));
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton)
        sendTouch(point, touchPress);
}

void ControlWindowQOpenGL::mouseReleaseEvent(QMouseEvent* event)
{
    if (!phone)
        return;
    const Qt::MouseButton button = event->button();
    // Uses the last point taken instead of the event's own position, so the release fits the moves
    // already sent even if later ones were ignored during a wheel swipe.
    if (button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton)
        sendTouch(snapped(normalised(lastPoint)), touchRelease);
}

void ControlWindowQOpenGL::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click as this event in place of a press, so the
    // press is produced here, with a release at once.
    mousePressEvent(event);
    mouseReleaseEvent(event);
    QFile::remove(QStringLiteral("log_cloud.txt"));
}

void ControlWindowQOpenGL::mouseMoveEvent(QMouseEvent* event)
{
    // lastPoint stays put as well, so the first move after the swipe carries the whole distance
    // skipped.
    if (wheel->busy)
        return;
    const QPoint p = transPoint(event->pos());
    const QSizeF extent = pictureExtent();
    const QPointF at = normalised(p);
    const float dx = float(p.x() - lastPoint.x()) / float(extent.width());
    const float dy = float(p.y() - lastPoint.y()) / float(extent.height());
    if (!phone)
        return;
    lastPoint = p;
    // Mouse tracking is on once a phone was set, so moves are sent with no button held too.
    for (const auto& target : targetPhones(MouseScope))
        target->cloudTouchMove(float(at.x()), float(at.y()), dx, dy);
}

void ControlWindowQOpenGL::wheelEvent(QWheelEvent* event)
{
    const QPointF start = normalised(transPoint(event->position().toPoint()));
    const QPoint angle = event->angleDelta();
    // The horizontal angle counts only when there is no vertical one.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    event->accept();
    if (wheelDirection(delta) == 0 || wheel->busy)
        return;
    // The targets are taken here: the registry's row mirrors are read on the GUI thread.
    const QList<std::shared_ptr<Phone>> targets = targetPhones(MouseScope);
    if (targets.isEmpty())
        return;
    // The task captures this shared state and not the widget, which may be gone before the swipe
    // ends.
    std::shared_ptr<WheelState> state = wheel;
    QThreadPool::globalInstance()->start([state, targets, start, delta] { runWheelSwipe(state, targets, start, delta); });
}

void ControlWindowQOpenGL::sendKey(QKeyEvent* event, bool press)
{
    const int key = event->key();
    const bool listed = isPhoneKey(key);
    // Other keys were sent whole, as text, on the press and have no release to report.
    if (!press && !listed)
        return;
    const QByteArray text = event->text().toUtf8();
    for (const auto& target : targetPhones(KeyScope)) {
        if (listed)
            target->cloudKeyEvent(press ? 1 : 2, key);
        else
            target->control_char(text.constData());
    }
}

void ControlWindowQOpenGL::keyPressEvent(QKeyEvent* event)
{
    // Repeats are dropped, so a key held down gives the phones one press and one release.
    if (event->isAutoRepeat())
        return;
    QYUVOpenGLWidget::keyPressEvent(event);
    sendKey(event, true);
}

void ControlWindowQOpenGL::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    QYUVOpenGLWidget::keyReleaseEvent(event);
    if (pasteKey != 0 && event->key() == pasteKey) {
        pasteKey = 0;
        return;
    }
    sendKey(event, false);
}

void ControlWindowQOpenGL::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    emit returnSig();
}

void ControlWindowQOpenGL::inputMethodEvent(QInputMethodEvent* event)
{
    // Sent for each input method event, so it carries an empty string while text is still being
    // composed.
    emit inputTxt(event->commitString());
    event->accept();
}

QVariant ControlWindowQOpenGL::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle)
        return QRect(imAnchor, QSize(1, 1));
    return QVariant();
}

void ControlWindowQOpenGL::paste()
{
    const QString text = QApplication::clipboard()->text();
    // Pasting follows the mouse synchronisation setting, not the one for keys.
    for (const auto& target : targetPhones(MouseScope))
        target->msg_paste(text);
}

bool ControlWindowQOpenGL::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            pasteKey = key->key();
            paste();
            // Ends the event here; otherwise keyPressEvent would send the shortcut's letter as
            // well.
            return true;
        }
    }
    return QYUVOpenGLWidget::eventFilter(watched, event);
}
