#pragma once
// The log of tests/update/faultinject.cpp, a library the tests preload into a program of the client's to count
// its file operations in one folder: "N operation path" a line, and "0 sync path" for each flush to the disk.

#include "filetree.h"

#include <QFileInfo>
#include <QStringList>
#include <QVector>

namespace faultlog {

struct Operation {
    int index; // 0 for a flush, which is logged but not counted
    QString kind;
    QString path;
};

// In the order they were made.
inline QVector<Operation> read(const QString& logFile)
{
    QVector<Operation> operations;
    for (const QString& line : QString::fromUtf8(filetree::readFile(logFile)).split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() >= 3)
            operations << Operation{parts[0].toInt(), parts[1], parts.mid(2).join(QLatin1Char(' '))};
    }
    return operations;
}

// The whole-file saves of files named `name` that were renamed into place before their copy reached the disk:
// the copies' paths. A save writes "<name>.XXXXXX" beside the file, flushes it, then renames it over the file.
inline QStringList renamedUnflushed(const QVector<Operation>& operations, const QString& name)
{
    QStringList flushed;
    QStringList early;
    for (const Operation& operation : operations) {
        if (operation.kind == QLatin1String("sync"))
            flushed << operation.path;
        else if (operation.kind == QLatin1String("rename") && QFileInfo(operation.path).fileName().startsWith(name + QLatin1Char('.'))
                 && !flushed.contains(operation.path))
            early << operation.path;
    }
    return early;
}

// How many copies of `name` were renamed into place.
inline int renamedCopies(const QVector<Operation>& operations, const QString& name)
{
    return int(std::count_if(operations.begin(), operations.end(), [&name](const Operation& operation) {
        return operation.kind == QLatin1String("rename")
               && QFileInfo(operation.path).fileName().startsWith(name + QLatin1Char('.'));
    }));
}

} // namespace faultlog
