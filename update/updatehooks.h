#pragma once
// Where a test build of the updater (a program of the tests, linking this library) looks into an update. The
// shipped program sets none of them, so nothing in its environment can change what it measures or stop it.

#include "releaseinstall.h"

#include <QString>

#include <functional>

struct UpdateHooks {
    // Stands in for the free space of the installation's file system (bytes).
    std::function<qint64(const QString& folder)> freeSpace;
    // On the worker, after each file of an install phase; `total` is the number of files of the phase.
    std::function<void(ReleaseInstall::Phase phase, int done, int total)> afterFile;
    // On the worker, once the folder the release is unpacked into was made, before the archiver starts.
    std::function<void()> beforeUnpack;
};
