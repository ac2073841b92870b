// Adds entries to a history file as the client does, one command a line from its input, in a process that lives
// while another process of the client adds to the same file: "add <text>" copies a text into the clipboard
// history, or accepts a location named so into the location history; "lock <text>" locks a clipboard entry. Each
// command ends with "done"; what the user is told of a failed save prints before it, as "told: <text>".
// "historysaver clip|gps <file>"; the log goes to stderr.

#include "clipmonitor.h"
#include "gpshistory.h"
#include "savenotices.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // the clipboard monitor's reader needs one
    if (argc != 3)
        return 2;
    const bool clipboard = qstrcmp(argv[1], "clip") == 0;
    const QString file = QString::fromLocal8Bit(argv[2]);
    const std::unique_ptr<ClipMonitor> monitor(clipboard ? new ClipMonitor(file) : nullptr);
    GpsHistory locations(file);
    locations.read();
    SaveNotices::install([](QWidget*, const QString& text) { std::cout << "told: " << text.toStdString() << '\n'; });
    for (std::string line; std::getline(std::cin, line);) {
        const QString command = QString::fromStdString(line);
        const QString text = command.section(QLatin1Char(' '), 1);
        if (command.startsWith(QLatin1String("lock ")))
            monitor->setLockState(text, true);
        else if (clipboard)
            monitor->addText(text);
        else
            SaveNotices::tell(nullptr, locations.add({text, QStringLiteral("dev"), text, QStringLiteral("定位成功")}));
        QCoreApplication::sendPostedEvents(); // the clipboard history's failures are told from the GUI thread's queue
        std::cout << "done" << std::endl;
    }
    return 0;
}
