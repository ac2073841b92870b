// Saves the device groups of "set_cloud.ini" as the main window saves them (storedGroupsChange, through the shared
// saver), one command a line from its input, while another process saves its own: "add <id> <name> <key>",
// "rename <id> <name>" and "delete <id>" change this process's groups and save them at once, or hand the save to a
// worker while another program holds the file's lock; "reload" reads the groups again, with what is still to be
// saved, as the window does after a scan; "settle" waits for the workers, then saves what is still pending once
// more, as the client's end does. What the user is told prints as "told: <text>"; each command ends with "done".
// "groupsaver <folder>"; the log goes to stderr.

#include "commandloop.h"
#include "groupconfig.h"
#include "savenotices.h"
#include "settingsfile.h"
#include "settingssaver.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

const QString groupsFile = QStringLiteral("set_cloud.ini");

class Groups {
public:
    Groups() { reload(); }

    void reload()
    {
        readSettings(groupsFile, [this](QSettings& settings) { saved = readStoredGroups(settings); });
        shown = saved;
    }

    void run(const QStringList& words)
    {
        const int id = words.value(1).toInt();
        const QString& command = words.first();
        if (command == QLatin1String("add"))
            shown.groups << StoredGroup{id, words.value(2), words.value(3)};
        else if (command == QLatin1String("rename"))
            std::for_each(shown.groups.begin(), shown.groups.end(), [&](StoredGroup& g) {
                if (g.id == id)
                    g.name = words.value(2);
            });
        else if (command == QLatin1String("delete"))
            shown.groups.erase(std::remove_if(shown.groups.begin(), shown.groups.end(),
                                              [id](const StoredGroup& g) { return g.id == id; }),
                               shown.groups.end());
        else
            return;
        SaveNotices::tell(nullptr, SettingsSaver::shared()->saveUntold(groupsFile, storedGroupsChange(saved, shown)));
        saved = shown;
    }

private:
    StoredGroups saved; // what this process read or saved last
    StoredGroups shown; // what its window would show
};

void settle()
{
    commandloop::waitForSaves(groupsFile);
    SaveNotices::tell(nullptr, changeSettings(groupsFile, nullptr));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!commandloop::enter(argc, argv))
        return 2;
    Groups groups;
    commandloop::run([&groups](const QStringList& words) {
        if (words.first() == QLatin1String("reload"))
            groups.reload();
        else if (words.first() == QLatin1String("settle"))
            settle();
        else
            groups.run(words);
        QCoreApplication::processEvents(); // a worker's end, as the window's event loop takes it
    });
    return 0;
}
