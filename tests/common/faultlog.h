#pragma once
// The log of tests/update/faultinject.cpp, a library the tests preload into a program of the client's to count
// its file operations in one folder: "N operation path" a line, "0 sync path" for each flush to the disk, and
// "0 onto path" after each rename that was done.

#include "filetree.h"

#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVector>

namespace faultlog {

// What this process preloads (ThreadSanitizer's shim for Qt's locks, when a person runs the tests under it), then
// `library`: the program keeps what its test runs with.
inline QString preloadAfterInherited(const QString& library)
{
    const QString inherited = qEnvironmentVariable("LD_PRELOAD");
    return inherited.isEmpty() ? library : inherited + QLatin1Char(':') + library;
}

// The environment that preloads the library (its path, as the test's build names it) into a program of this file
// name, counting its file operations in `folder` and stopping it at `faults` ("N:kill", "N:fail"); logging them to
// `log` when given.
inline QMap<QString, QString> preloaded(const QString& library, const QString& folder, const QString& program,
                                        const QString& faults = QString(), const QString& log = QString())
{
    QMap<QString, QString> environment{{QStringLiteral("LD_PRELOAD"), preloadAfterInherited(library)},
                                       {QStringLiteral("ORVANTA_FAULT_DIR"), folder},
                                       {QStringLiteral("ORVANTA_FAULT_PROGRAM"), program},
                                       {QStringLiteral("ORVANTA_FAULTS"), faults},
                                       // A sanitized program wants its runtime first; the library comes before it.
                                       {QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS")
                                                                            + QStringLiteral(":verify_asan_link_order=0")}};
    if (!log.isEmpty())
        environment.insert(QStringLiteral("ORVANTA_FAULT_LOG"), log);
    return environment;
}

// This process's environment with `extra` added, for a program the test starts.
inline QProcessEnvironment withThis(const QMap<QString, QString>& extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

struct Operation {
    int index; // 0 for a flush, which is logged but not counted
    QString kind;
    QString path;
    QString onto; // a rename's new name, once it was done
};

// In the order they were made.
inline QVector<Operation> read(const QString& logFile)
{
    QVector<Operation> operations;
    for (const QString& line : QString::fromUtf8(filetree::readFile(logFile)).split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 3)
            continue;
        const QString path = parts.mid(2).join(QLatin1Char(' '));
        if (parts[1] == QLatin1String("onto") && !operations.isEmpty())
            operations.last().onto = path;
        else
            operations << Operation{parts[0].toInt(), parts[1], path, QString()};
    }
    return operations;
}

// A copy of a file named `name` renamed over it: "<name>." and more, onto "<name>".
inline bool replacedByCopy(const Operation& operation, const QString& name)
{
    return operation.kind == QLatin1String("rename") && QFileInfo(operation.path).fileName().startsWith(name + QLatin1Char('.'))
           && QFileInfo(operation.onto).fileName() == name;
}

// The whole-file saves of files named `name` that were renamed into place before their copy reached the disk:
// the copies' paths. A save writes a copy beside the file, flushes it, then renames it over the file.
inline QStringList renamedUnflushed(const QVector<Operation>& operations, const QString& name)
{
    QStringList flushed;
    QStringList early;
    for (const Operation& operation : operations) {
        if (operation.kind == QLatin1String("sync"))
            flushed << operation.path;
        else if (replacedByCopy(operation, name) && !flushed.contains(operation.path))
            early << operation.path;
    }
    return early;
}

// How many copies of `name` were renamed into place.
inline int renamedCopies(const QVector<Operation>& operations, const QString& name)
{
    return int(std::count_if(operations.begin(), operations.end(),
                             [&name](const Operation& operation) { return replacedByCopy(operation, name); }));
}

} // namespace faultlog
