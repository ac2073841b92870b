/*
 * Turns each player callback into an Event and appends it to one list guarded by a mutex. The
 * queries lock the same mutex and return copies, so a test can go on reading a result while
 * further events arrive.
 */
#include "eventrecorder.h"

#include <QStringList>

QList<EventRecorder::Event> EventRecorder::named(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    QList<Event> found;
    for (const Event& event : m_events) {
        if (event.name == name)
            found.append(event);
    }
    return found;
}

QStringList EventRecorder::names() const
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    for (const Event& event : m_events)
        names.append(event.name);
    return names;
}

void EventRecorder::onConnecting()
{
    record(QStringLiteral("connecting"));
}

void EventRecorder::onReconnecting(int nthTime)
{
    record(QStringLiteral("reconnecting"), nthTime);
}

void EventRecorder::onConnected()
{
    record(QStringLiteral("connected"));
}

void EventRecorder::onDisconnected(int errcode, const char* text)
{
    // The text is copied, so the event does not depend on the caller's buffer after the callback.
    // A null pointer gives an empty array.
    record(QStringLiteral("disconnected"), errcode, 0, QByteArray(text));
}

void EventRecorder::onConnectFailed(int errcode)
{
    record(QStringLiteral("connectFailed"), errcode);
}

void EventRecorder::onScreenRotation(int rotation)
{
    record(QStringLiteral("rotation"), rotation);
}

void EventRecorder::onVideoSizeChanged(int width, int height)
{
    record(QStringLiteral("videoSize"), width, height);
}

void EventRecorder::onPlayInfo(const char* info)
{
    record(QStringLiteral("playInfo"), 0, 0, QByteArray(info));
}

void EventRecorder::onRemoteClipboard(const char* data, int len)
{
    // The explicit length keeps zero bytes inside the clipboard data.
    record(QStringLiteral("clipboard"), 0, 0, QByteArray(data, len));
}

void EventRecorder::record(const QString& name, int a, int b, const QByteArray& text)
{
    // A late event is counted and still recorded, so names() shows which one it was.
    if (m_closed)
        ++m_late;
    QMutexLocker lock(&m_mutex);
    m_events.append({name, a, b, text});
}
