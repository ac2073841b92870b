#pragma once
// Changes to a settings file of the client (the INI format of QSettings), made only where the client changes it:
// a changed key's value is put into its own line, as QSettings reads it back; a new key goes into its group;
// every other line (comments, blank lines, the order of the keys, a byte-order mark, the line ends, lines the
// reader takes otherwise than they look) stays byte for byte. The file is saved whole or not at all, and a
// change is never dropped while the file cannot take it: what the file must come to hold stays pending in this
// process, one value per key (the latest; a change made under the lock is kept itself), and the next save of the
// file writes it. Any thread.

#include "wholefile.h"

#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// A change may run again, later and on another thread, when its save failed: it holds copies of what it writes,
// never references to locals or to objects that may be gone by then.
using SettingsChange = std::function<void(QSettings&)>;

// Runs change (none: only the pending ones) on what the settings file at path holds with the values still
// pending, keeps what it changed pending, and writes every pending value the file does not hold yet into it under
// its lock (SaveLock, waiting for another holder at most waitMs); a link there is written through to the file
// it leads to, under that file's lock. Failed when the file stayed as it was: its lock could not be taken, it
// could not be read, a line of it is one QSettings reads together with the lines after it (a "\" at its end, a
// quote left open), it is text QSettings reads no key from (UTF-16 or UTF-32 by its byte-order mark), it is
// larger than the client reads (16 MB), a link there leads into a missing folder or back into itself (each named
// in the cause, and the file left as the user wrote it), or it could not be written whole; every value then stays
// pending. A file of nothing readable (NUL bytes, as a crash leaves it) is kept
// aside as "<file>.damaged-<time>" and written afresh: saved, with a notice for the user. Nothing to save when
// none is pending, nor when the change changes nothing; no lock is taken then.
SaveResult changeSettings(const QString& path, const SettingsChange& change, int waitMs = saveLockWaitMs);

// A change made on what the file holds when it is written, rather than kept by the values it set: a save runs it
// under the file's lock on the file as read there (after the values still pending, and in the order such changes
// were made), and each later save again until one writes it. For entries of an array merged by an id: the
// numbered keys it sets ("groups/7/id") may be another process's entry by the time the file is written. Pass what
// this returns wherever a change is taken.
SettingsChange madeUnderLock(const SettingsChange& change);

// Takes change in without saving: what it changes stays pending, and the next save of the file writes it.
void keepSettingsChange(const QString& path, const SettingsChange& change);

// Runs read on what the settings file at path holds with what is still pending: what the file comes to hold,
// which the client shows meanwhile. Reads the file without its lock and changes nothing.
void readSettings(const QString& path, const std::function<void(QSettings&)>& read);

// Whether changes of the file at path wait to be saved.
bool hasPendingSettingsChanges(const QString& path);
// The files whose changes wait to be saved, by absolute path.
QStringList settingsFilesWithPendingChanges();

// What the file at path must still come to hold by the values set: each pending key's value, an invalid one for a
// key that goes (changes made under the lock are not among them).
QMap<QString, QVariant> pendingSettings(const QString& path);

// Removes what saves of the file at path (settings changes, or whole-file saves under its lock) left beside it,
// or beside the file a link there leads to, when their process was killed midway: their temporary files
// (interruptedSaves) and an empty lock file. Under the lock every save holds, so one that another process makes
// meanwhile ends first.
void removeInterruptedChanges(const QString& path);
