#pragma once
// The names the updater gives its own files in the installation folder. A release that uses one of them would
// have its file taken for a working file (and removed with them), so such a release is refused.

#include <QString>

namespace WorkingFiles {

// At the top of the installation: the downloaded release and the folder it is unpacked into.
inline const QString archive = QStringLiteral("1.rar");
inline const QString extractFolder = QStringLiteral("tmp");
// Every other working file starts with this: new files and old ones kept aside beside their targets
// (temporaryPrefix), and the journal of an install.
inline const QString prefix = QStringLiteral(".orvanta-");
inline const QString temporaryPrefix = QStringLiteral(".orvanta-update-");
inline const QString journal = QStringLiteral(".orvanta-install-journal");
// A journal that could not be read is kept under this name and a time; "-told" is added once the user was told.
inline const QString unreadableJournal = QStringLiteral(".orvanta-unreadable-journal-");
inline const QString toldSuffix = QStringLiteral("-told");

// True when a release entry of this name, at the top of the release or below it, would meet a working file.
// Names that differ only in case are the same file on some systems.
inline bool isReserved(const QString& name, bool topLevel)
{
    if (name.startsWith(prefix, Qt::CaseInsensitive))
        return true;
    return topLevel
           && (name.compare(archive, Qt::CaseInsensitive) == 0
               || name.compare(extractFolder, Qt::CaseInsensitive) == 0);
}

} // namespace WorkingFiles
