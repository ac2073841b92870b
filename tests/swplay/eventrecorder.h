#pragma once

#include "swplay.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

// Records the player's notifications (from its thread) for the test's thread to inspect.
// After close(), every notification is counted as late: none may arrive once stop() has returned.
class EventRecorder : public SWDataSourceListener {
public:
    struct Event {
        QString name; // connecting, reconnecting, connected, disconnected, connectFailed, rotation, videoSize,
                      // playInfo, clipboard
        int a = 0;    // attempt, error code, rotation or width
        int b = 0;    // height
        QByteArray text;
    };

    QList<Event> named(const QString& name) const;
    int count(const QString& name) const { return named(name).size(); }
    // The names in order of arrival.
    QStringList names() const;

    void close() { m_closed = true; }
    int late() const { return m_late; }

    void onConnecting() override;
    void onReconnecting(int nthTime) override;
    void onConnected() override;
    void onDisconnected(int errcode, const char* text) override;
    void onConnectFailed(int errcode) override;
    void onScreenRotation(int rotation) override;
    void onVideoSizeChanged(int width, int height) override;
    void onPlayInfo(const char* info) override;
    void onRemoteClipboard(const char* data, int len) override;

private:
    void record(const QString& name, int a = 0, int b = 0, const QByteArray& text = QByteArray());

    mutable QMutex m_mutex;
    QList<Event> m_events;
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_late{0};
};
