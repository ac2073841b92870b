#pragma once
// Whole-file saves of the client: a file is replaced only once every byte of its new contents reached the
// disk, so a full disk or a failed write leaves the old file as it was. Any thread.

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

// Replaces the file at path with data, given permissions. False when it could not: the file stays as it was
// and one log line names it and the reason. A file that exists but may not be written is left alone, as
// QSaveFile leaves it, and so is one its owner made read-only, whoever saves.
bool saveWholeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions);

// Logs that path could not be saved and why, in the one line every failed save of the client writes; false.
bool saveFailed(const QString& path, const QString& reason);

// What a rewrite of path keeps: the permissions of the file there, or, with none, those a new file gets
// (0666 less the process's umask).
QFileDevice::Permissions keptPermissions(const QString& path);

// What a save killed midway leaves beside its file: a temporary file, or a scratch folder.
enum class Leftover { File, Folder };

// The entries beside the file at path named "<its name><infix>" and six letters or digits (the six X of a
// temporary name as mkstemp and QTemporaryDir fill them in), of the kind given or links.
QStringList leftoversBeside(const QString& path, const QString& infix, Leftover kind);

// The temporary files that saves of path by saveWholeFile left when their process was killed midway.
QStringList interruptedSaves(const QString& path);

// Removes each of paths, a link itself and never what it points to; one log line for each.
void removeLeftovers(const QStringList& paths);
