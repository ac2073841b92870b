#pragma once
// The process's log lines, captured from any thread once `logcapture::handler` is the message handler.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace logcapture {

inline QMutex& mutex()
{
    static QMutex lock;
    return lock;
}

inline QStringList& store()
{
    static QStringList captured;
    return captured;
}

inline void handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&mutex());
    store().append(message);
}

inline QStringList lines()
{
    QMutexLocker lock(&mutex());
    return store();
}

inline void clear()
{
    QMutexLocker lock(&mutex());
    store().clear();
}

// Lines holding `part`.
inline int count(const QString& part)
{
    return lines().filter(part).size();
}

} // namespace logcapture
