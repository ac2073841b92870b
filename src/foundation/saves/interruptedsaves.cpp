#include "interruptedsaves.h"

#include "settingsfile.h"

#include <QDir>

namespace {

// Every file the client saves with changeSettings or saveWholeFile (each under its lock), named as the code that
// saves it names it. Screenshots go to a folder the user chooses, and upload records to the system's temporary
// folder, shared with every other program: neither is the client's own to clear.
const char* const savedFiles[] = {"set.ini",      "set_cloud.ini",  "setting.ini", "resource/main/colorset.ini",
                                  "clipdata.dat", "gpsPosition.txt"};

} // namespace

void removeInterruptedClientSaves(const QString& folder)
{
    const QDir dir(folder);
    for (const char* name : savedFiles)
        removeInterruptedChanges(dir.filePath(QLatin1String(name)));
}
