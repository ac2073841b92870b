#pragma once
// A helper program of the tests driven one command a line on its input, each answered by lines on its output
// that end with "done": a client process that goes on while the test changes the world around it.

#include "faultlog.h"

#include <QProcess>
#include <QStringList>

class CommandProcess {
public:
    // command: the program and its arguments (after a runner, when one is given).
    CommandProcess(const QStringList& command, const QMap<QString, QString>& environment = {})
    {
        process.setProcessEnvironment(faultlog::withThis(environment));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(command.first(), command.mid(1));
    }
    ~CommandProcess()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(240000))
            process.kill();
    }
    CommandProcess(const CommandProcess&) = delete;
    CommandProcess& operator=(const CommandProcess&) = delete;

    // The lines the command printed before "done"; empty, with a warning, when the program ended or hung first.
    QStringList send(const QString& command)
    {
        post(command);
        return answer(command);
    }

    // A command given without waiting for its answer, which answer() then reads: several processes at work at
    // once.
    void post(const QString& command)
    {
        process.write(command.toUtf8() + '\n');
        process.waitForBytesWritten(); // delivered now, not when its answer is waited for
    }

    QStringList answer(const QString& command)
    {
        QByteArray output;
        // A bound only a hang reaches: a save may wait for a held lock a few seconds.
        while (!output.endsWith("done\n") && process.waitForReadyRead(240000))
            output += process.readAllStandardOutput();
        if (!output.endsWith("done\n"))
            qWarning().noquote() << "No answer to" << command << process.errorString();
        QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeAll(QStringLiteral("done"));
        return lines;
    }

private:
    QProcess process;
};
