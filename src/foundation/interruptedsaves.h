#pragma once
// What saves of the client's own files leave when its process is killed midway, removed at its next start.

#include <QString>

// Removes, beside each file the client saves whole, the temporary files its saves left; nothing of another
// shape, and no folder.
// folder is the client's working folder, to which it names those files. Another process of the client may save
// meanwhile: its settings changes are waited for, but its clipboard or location history save would fail and
// keep the old file.
void removeInterruptedClientSaves(const QString& folder);
