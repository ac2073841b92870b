/*
 * Turns pointer, key and text input into calls on the tile's stream. Mouse handlers map a position
 * through transPoint to fractions of the phone's screen, and cloudTouch multiplies these by the
 * stream size. Touches and keys leave through sendNow, while text, location and heartbeats go
 * through postMessage; both use the context's outbox, so they keep their order. A press sets
 * mouseDown, without which cloudTouchMove sends nothing.
 */
#include "phone.h"

#include "privatekeys.h"

#include <QDebug>

using CloudPhoneBaseSpace::CloudPhoneBase;

bool Phone::cloudTile() const
{
    return ctx->isCloud && ctx->stream();
}

// A task on the shared pool that reaches the stream through the shared context: it never touches the tile,
// and the stream it uses stays alive until it is done.
void Phone::postMessage(std::function<void(CloudPhoneBase&)> send)
{
    // The stream is looked up when the task runs, so a message that waited through a restart goes
    // to the new stream.
    ctx->queueMessage([send = std::move(send)](PhoneCtx& shared) {
        if (!shared.isCloud)
            return;
        if (const StreamPtr s = shared.stream())
            send(*s);
    });
}

// Sent on the caller's thread, unless messages posted before it still wait: then after them.
void Phone::sendNow(std::function<void(CloudPhoneBase&)> send)
{
    // Unlike postMessage, this fixes the stream at the time of the call and keeps it alive until
    // the message has been sent.
    if (StreamPtr s = ctx->stream())
        ctx->sendInOrder([s = std::move(s), send = std::move(send)](PhoneCtx&) { send(*s); });
}

void Phone::sendTouch(int action, int x, int y)
{
    sendNow([action, x, y](CloudPhoneBase& s) {
        // Built inside the message, which may run after sendTouch has returned; pointers to its
        // locals would then dangle.
        int xs[] = {x};
        int ys[] = {y};
        float force[] = {0.0f};
        s.OnTouchEvent(action, 1, xs, ys, force);
    });
}

void Phone::cloudTouch(float x, float y, int sdlEventType)
{
    const StreamPtr s = cloudTile() ? ctx->stream() : nullptr;
    if (!s)
        return;
    const QSize size = s->size();
    // Fractions become stream pixels: 0.5 and 0.25 on a 720x1280 stream give 360 and 320.
    const int X = int(size.width() * x);
    const int Y = int(size.height() * y);
    switch (sdlEventType) {
    case 1025:
        sendTouch(0, X, Y);
        mouseDown = true;
        break;
    // This release carries no position; 1027 ends the touch at the mapped point instead. Both
    // clear mouseDown, so later moves are dropped until the next press.
    case 1026:
        sendTouch(1, -1, -1);
        mouseDown = false;
        break;
    case 1027:
        sendTouch(1, X, Y);
        mouseDown = false;
        break;
    default:
        break;
    }
}

void Phone::cloudTouchMove(float x, float y, float dx, float dy)
{
    const bool cloud = cloudTile();
    if ((cloud && !mouseDown) || (!cloud && !ctx->ready()))
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Limits moves to one per 28 ms: of moves at 0, 10, 20 and 30 ms, the first and the last get
    // through.
    if (now - lastMoveMs < 28)
        return;
    lastMoveMs = now;
    if (dx > 1 || dy > 1 || !cloud)
        return;
    const QSize size = ctx->stream()->size();
    sendTouch(2, int(size.width() * x), int(size.height() * y));
}

void Phone::cloudKeyEvent(int action, int keyCode)
{
    if (cloudTile())
        sendNow([action, keyCode](CloudPhoneBase& s) { s.sendKeyEvent(action, keyCode); });
}

void Phone::control_char(const char* text)
{
    // A cloud phone may be written to even in the first 800 ms online, when ready() is still
    // false.
    if (!ctx->ready() && !ctx->isCloud)
        return;
    // Copied, because the caller's text may be gone by the time the pool task reads it.
    const QByteArray bytes(text);
    postMessage([bytes](CloudPhoneBase& s) { s.sendInputString(bytes.constData(), bytes.size()); });
}

void Phone::control_pos(float longitude, float latitude)
{
    if (!ctx->ready() && !ctx->isCloud)
        return;
    postMessage([longitude, latitude](CloudPhoneBase& s) {
        s.sendInputLocation(longitude, latitude, 0, 0, 0, 0, 0, 0, nullptr);
    });
}

bool Phone::msg_paste(QString text)
{
    if (!ctx->ready() && !ctx->isCloud)
        return false;
    QByteArray bytes = text.toUtf8();
    bytes.append('\0'); // the phone's paste expects the terminating zero
    postMessage([bytes](CloudPhoneBase& s) { s.sendInputString(bytes.constData(), bytes.size()); });
    // True means the text was queued, not that the phone has received it.
    return true;
}

void Phone::msg_heart()
{
    // Queued on the pool, so the panel's heartbeat loop does not wait for each phone in turn.
    if (ctx->isCloud)
        postMessage([](CloudPhoneBase& s) { s.sendKeyEvent(2, 0); });
}

void Phone::msg_Home()
{
    cloudKeyEvent(3, PrivateKey::Home);
}

void Phone::msg_Return()
{
    cloudKeyEvent(3, PrivateKey::Back);
}

void Phone::msg_Task()
{
    if (!cloudTile() && !ctx->ready())
        qDebug() << "msg_Task return" << id_ << QStringLiteral("离线");
    // cloudKeyEvent checks for a cloud stream itself, so without one nothing is sent.
    cloudKeyEvent(3, PrivateKey::Recent);
}

void Phone::msg_Shake()
{
    if (cloudTile())
        sendNow([](CloudPhoneBase& s) { s.onShake(); });
    else if (!ctx->ready())
        qDebug() << "msg_Shake return" << id_ << QStringLiteral("离线");
}

// Accepts points on the picture only. On false, pf is left untouched and the handlers send
// nothing.
bool Phone::transPoint(QPoint p, QPointF& pf)
{
    const QRect viewport = picture.viewportRect();
    if (viewport.width() <= 0 || viewport.height() <= 0 || !viewport.contains(p))
        return false; // no picture area yet: nothing to map onto
    transPoint_in(p, pf);
    return true;
}

// Maps without a bounds check, so a drag that leaves the picture yields fractions below 0 or above
// 1. The result is in the phone's own axes, with the turn undone. With a 200x100 viewport at the
// origin and a turn of 90, the point (50, 20) becomes (0.2, 0.75).
void Phone::transPoint_in(QPoint p, QPointF& pf)
{
    const QRect r = picture.viewportRect();
    const double x = p.x() - r.left();
    const double y = p.y() - r.top();
    // At least 1, so an empty viewport cannot cause a division by zero.
    const double w = qMax(1, r.width());
    const double h = qMax(1, r.height());
    // The remainder of a negative number is negative in C++, so 360 is added: a turn of -90 is
    // handled as 270.
    switch (((currentRotation % 360) + 360) % 360) {
    case 90:
        pf = QPointF(y / h, (w - x) / w);
        break;
    case 180:
        pf = QPointF((w - x) / w, (h - y) / h);
        break;
    case 270:
        pf = QPointF((h - y) / h, x / w);
        break;
    default:
        pf = QPointF(x / w, y / h);
        qDebug() << "transPoint_in p:" << p.x() << p.y() << "pf:" << pf.x() << pf.y() << "clockwise:" << 0;
        break;
    }
}

bool Phone::mousePressEvent(Qt::MouseButton button, QPoint pos)
{
    QPointF pf;
    if (!transPoint(pos, pf))
        return false;
    if (button == Qt::LeftButton || button == Qt::MiddleButton)
        cloudTouch(float(pf.x()), float(pf.y()), 1025);
    // Any button on the picture counts as handled, even one that sends nothing here.
    return true;
}

bool Phone::mouseReleaseEvent(Qt::MouseButton button, QPoint pos)
{
    return mouseEvent(button, pos, 1026);
}

bool Phone::mouseEvent(Qt::MouseButton button, QPoint pos, Uint32 sdlEventType)
{
    QPointF pf;
    if (!transPoint(pos, pf))
        return false;
    // The right button acts as Back, and on anything but the press, so that one click does not
    // send it twice.
    if (button == Qt::LeftButton || button == Qt::MiddleButton)
        cloudTouch(float(pf.x()), float(pf.y()), int(sdlEventType));
    else if (button == Qt::RightButton && sdlEventType != 1025 && cloudTile())
        cloudKeyEvent(3, PrivateKey::Back);
    return true;
}

bool Phone::mouseMoveEvent(QPointF lastp, QPointF nowp)
{
    QPointF last;
    QPointF now;
    // Both ends go through the same turn, so their difference is a movement along the phone's
    // axes.
    transPoint_in(lastp.toPoint(), last);
    transPoint_in(nowp.toPoint(), now);
    cloudTouchMove(float(now.x()), float(now.y()), float(now.x() - last.x()), float(now.y() - last.y()));
    return true;
}

bool Phone::wheelEvent(QPoint p, int delta)
{
    Q_UNUSED(delta)
    QPointF pf;
    // Nothing is sent; the result only tells whether the pointer is on the picture.
    return transPoint(p, pf);
}
