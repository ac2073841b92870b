#pragma once
// The memory one decode of a picture holds, measured in a process of its own (tests/foundation/picturepeak) by
// counting its heap (heappeak.h): the same figure whatever the test decoded before, in every build, on every
// machine. Tests using it define PICTUREPEAK_PATH.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace picturepeak {

// The most memory decoding `bytes` held at once, in bytes, `how` being "decode", "check" or "box" with a
// width and a height; -1 when it could not be measured.
inline qint64 of(const QByteArray& bytes, const QStringList& how)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(PICTUREPEAK_PATH), how);
    if (!helper.waitForStarted(-1))
        return -1;
    helper.write(bytes);
    helper.closeWriteChannel();
    if (!helper.waitForFinished(-1) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return -1;
    bool read = false;
    const qint64 peak = helper.readAllStandardOutput().trimmed().toLongLong(&read);
    return read ? peak : -1;
}

} // namespace picturepeak
