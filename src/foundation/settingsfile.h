#pragma once
// Changes to a settings file of the client (the INI format of QSettings), saved whole or not at all, and never
// dropped while the file cannot take them: a change whose save failed stays pending in this process, and the
// next save of the file runs it again with its own, so the file then holds every change the client made.
// QSettings writes its file itself and trusts writes that fail only once they are flushed, so a full disk would
// leave a short file in the place of the old one; here QSettings writes a copy, and the file is replaced whole
// once the copy reads back as what was set. Any thread.

#include "wholefile.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>

// A change may run again, later and on another thread, when its save failed: it holds copies of what it writes,
// never references to locals or to objects that may be gone by then.
using SettingsChange = std::function<void(QSettings&)>;

// Runs change (none: only the pending ones) after every change of the file still pending, on what the settings
// file at path holds under its lock (SaveLock, waiting for another holder at most waitMs), and writes the
// outcome in its place, byte for byte as QSettings writes it; a link there is written through to the file it
// leads to, under that file's lock. Failed when the file stayed as it was: its lock could not be taken, it could not be read, a line of
// it is none QSettings can read (named in the cause: a file the user wrote is never rewritten without it), or
// it could not be written whole; every change then stays pending. Nothing to save when none is pending.
SaveResult changeSettings(const QString& path, const SettingsChange& change, int waitMs = saveLockWaitMs);

// Keeps change pending without saving: the next save of the file runs it.
void keepSettingsChange(const QString& path, const SettingsChange& change);

// Whether changes of the file at path wait to be saved.
bool hasPendingSettingsChanges(const QString& path);
// The files whose changes wait to be saved, by absolute path.
QStringList settingsFilesWithPendingChanges();

// Removes what saves of the file at path (settings changes, or whole-file saves under its lock) left beside it,
// or beside the file a link there leads to, when their process was killed midway: their temporary files
// (interruptedSaves) and an empty lock file. Under the lock every save holds, so one that another process makes
// meanwhile ends first.
void removeInterruptedChanges(const QString& path);
