#pragma once
// The program's side of CommandProcess for the tests' saver processes: each runs in the folder its one argument
// names, prints what the user would be told as "told: <text>" and answers each command line with "done".

#include "savenotices.h"
#include "settingssaver.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <iostream>
#include <string>

namespace commandloop {

// Enters the folder "<program> <folder>" names and prints what is told; false on other arguments.
inline bool enter(int argc, char** argv)
{
    if (argc != 2 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return false;
    SaveNotices::install([](QWidget*, const QString& text) { std::cout << "told: " << text.toStdString() << '\n'; });
    return true;
}

// Runs each line of the input, split into words, until the input ends.
template <typename Run>
void run(Run command)
{
    for (std::string line; std::getline(std::cin, line);) {
        command(QString::fromStdString(line).split(QLatin1Char(' ')));
        std::cout << "done" << std::endl;
    }
}

// As the client's event loop would: the saves of `file` that waited for another process's lock end.
inline void waitForSaves(const QString& file)
{
    while (SettingsSaver::waiting(file))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace commandloop
