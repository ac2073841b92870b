#pragma once
// Changes to a settings file of the client, saved whole or not at all. QSettings writes its file itself and
// trusts writes that fail only once they are flushed, so a full disk would leave a short file in the place of
// the old one; here the file stays as it was and the failure is logged and returned. Any thread.

#include "wholefile.h"

#include <QSettings>
#include <QString>

#include <functional>

// Applies change to the settings file at path (the INI format of QSettings, byte for byte as QSettings writes
// it). The change runs on a copy of the file beside it, which is read back afresh and compared key by key and
// value by value with what was set before it replaces the file. Failed when the file stayed as it was. Changes
// of one file take its lock ("<file>.lock") in turn; what stands at that name and is no regular file fails the
// change at once.
SaveResult changeSettings(const QString& path, const std::function<void(QSettings&)>& change);

// Removes what changes of the settings file at path left beside it when their process was killed midway: their
// temporary files (interruptedSaves) and an empty lock file. Under the lock every change holds, so one that
// another process makes meanwhile ends first.
void removeInterruptedChanges(const QString& path);
