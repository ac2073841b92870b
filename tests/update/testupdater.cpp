// A test build of the updater: the shipped program plus the switches the tests set, which the shipped one never
// reads.
// - ORVANTA_FREE_SPACE_BYTES stands in for the free space of the installation's file system.
// - ORVANTA_UPDATE_PAUSE ("write" or "rename") holds the install once half the files of that phase are done, and
//   ("unpack") once the folder the release is unpacked into was made: it prints "Paused in the <phase> phase"
//   and goes on when a line arrives on standard input (never, when none does: tests kill it there).

#include "updaterprogram.h"

#include <QDebug>

#include <iostream>
#include <string>

namespace {

UpdateHooks hooksFromEnvironment()
{
    UpdateHooks hooks;
    bool given = false;
    const qint64 freeSpace = qEnvironmentVariable("ORVANTA_FREE_SPACE_BYTES").toLongLong(&given);
    if (given)
        hooks.freeSpace = [freeSpace](const QString&) { return freeSpace; };
    const QString pauseIn = qEnvironmentVariable("ORVANTA_UPDATE_PAUSE");
    if (pauseIn.isEmpty())
        return hooks;
    const auto pause = [](const QString& name) {
        qDebug().noquote() << "Paused in the" << name << "phase";
        std::string line;
        std::getline(std::cin, line);
    };
    hooks.afterFile = [pauseIn, pause](ReleaseInstall::Phase phase, int done, int total) {
        const QString name = phase == ReleaseInstall::Phase::Write ? QStringLiteral("write") : QStringLiteral("rename");
        if (name == pauseIn && done == (total + 1) / 2)
            pause(name);
    };
    if (pauseIn == QLatin1String("unpack"))
        hooks.beforeUnpack = [pause] { pause(QStringLiteral("unpack")); };
    return hooks;
}

} // namespace

int main(int argc, char** argv)
{
    return runUpdater(argc, argv, hooksFromEnvironment());
}
