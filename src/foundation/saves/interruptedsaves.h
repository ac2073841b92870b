#pragma once
// What saves of the client's own files leave when its process is killed midway, removed at its next start.

#include <QString>

// Removes, beside each file the client saves whole, the temporary files and the empty lock files its saves left;
// nothing of another shape, and no folder.
// folder is the client's working folder, to which it names those files. Another process of the client may save
// meanwhile: its saves are waited for (each holds the file's lock).
void removeInterruptedClientSaves(const QString& folder);
