#pragma once
// The main programs a release carries and the names they are installed under.

#include <QString>

// A plain file name: not empty, no separators, not "." or "..".
bool isPlainFileName(const QString& name);

// True when `fileName` ends like one of the main programs ("…云手机", "…投屏" and the platform's extension).
bool isMainProgramName(const QString& fileName);

// The name a top-level entry of the release is installed under: the installed main program's name when
// the entry is the release's main program of the same kind, the entry's own name otherwise.
QString installedName(const QString& entry, const QString& mainExeName);
