#pragma once
// The memory one decode of a picture holds, measured in a process of its own (tests/foundation/picturepeak):
// the same figure whatever the test decoded before, in every build. Tests using it define PICTUREPEAK_PATH.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace picturepeak {

// The most memory decoding `bytes` held at once, in bytes, `how` being "decode", "check" or "box" with a
// width and a height; -1 when it could not be measured. Under AddressSanitizer that process neither poisons
// the heap nor holds freed blocks back: shadow bytes written for each block (an eighth of its size) and a
// quarantine of freed ones are the sanitizer's memory, not the decoder's.
inline qint64 of(const QByteArray& bytes, const QStringList& how)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("poison_heap=0:quarantine_size_mb=0"));
    helper.setProcessEnvironment(environment);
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
