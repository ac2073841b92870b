#pragma once
// The memory one decode of a picture holds, measured in a process of its own (tests/foundation/picturepeak,
// or a helper alike) by counting its heap (heappeak.h): the same figure whatever the test decoded before, in
// every build, on every machine. Tests using of() define PICTUREPEAK_PATH; PICTUREPEAK_HELPER in the
// environment names another build's helper instead, to measure its decoder on the same pictures.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace picturepeak {

// The longest a helper may take, well inside a test function's time out.
constexpr int helperLimitMs = 240000;

struct Figures {
    qint64 peak = -1; // the most memory the work held at once, in bytes; -1: not measured
    qint64 ms = -1;   // how long it took; -1: not told
};

// The figures `helper` prints for `bytes` given on its standard input and `args` (heappeak::printPeakOf).
inline Figures run(const QString& helperPath, const QByteArray& bytes, const QStringList& args)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(helperPath, args);
    if (!helper.waitForStarted(-1))
        return {};
    helper.write(bytes);
    helper.closeWriteChannel();
    // A helper that never ends (a decode waiting for ever) is killed with the QProcess, not left behind.
    if (!helper.waitForFinished(helperLimitMs) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return {};
    const QList<QByteArray> lines = helper.readAllStandardOutput().trimmed().split('\n');
    bool read = false;
    Figures figures;
    figures.peak = lines.value(0).toLongLong(&read);
    if (!read)
        return {};
    figures.ms = lines.size() > 1 ? lines.at(1).toLongLong() : -1;
    return figures;
}

#ifdef PICTUREPEAK_PATH
// The figures of decoding `bytes`, `how` being "decode", "check", "size" or "box" with a width and a height.
inline Figures of(const QByteArray& bytes, const QStringList& how)
{
    return run(qEnvironmentVariable("PICTUREPEAK_HELPER", QStringLiteral(PICTUREPEAK_PATH)), bytes, how);
}
#endif

} // namespace picturepeak
