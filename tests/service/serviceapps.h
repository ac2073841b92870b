#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

// The apps installed on each device as the service reports them: every device starts with the same few apps
// (real icons, one without an icon, one whose icon is no picture and whose name holds a ","); an uninstall
// removes an app from that device alone. All methods are thread-safe.
class ServiceApps {
public:
    struct App {
        QString package;
        QString name;
        QByteArray icon; // the picture file's bytes, sent as base64
    };

    QList<App> apps(const QString& deviceId) const;
    // False when the device has no such app.
    bool uninstall(const QString& deviceId, const QString& package);
    // Replaces an app of the same package on that device.
    void install(const QString& deviceId, const App& app);
    // The list as "/api/assets/GetAppList" sends it inside "data": the text of a JSON array of
    // "package|name|base64 icon" strings.
    QString listText(const QString& deviceId) const;

    static QList<App> defaultApps();
    // What an APK installs: named as the file without ".apk", its package made of the name's ASCII letters
    // and digits, with a digest of the name when it holds other characters, so names never share a package.
    static App appFromApk(const QString& fileName);

    // A device's own list in place of the one it has.
    void setApps(const QString& deviceId, const QList<App>& apps);

    // How the app-list route answers, for tests.
    struct ListSwitches {
        QString refusedDevice; // refused, no list
        QString lateDevice;    // answered lateMs after it asked
        int lateMs = 0;
        bool twoFieldPart = false; // every list carries one more part with only a package and a name
    };
    void setListSwitches(const ListSwitches& switches);
    ListSwitches listSwitches() const;

private:
    QList<App> appsLocked(const QString& deviceId) const;

    mutable QMutex m_mutex;
    QHash<QString, QList<App>> m_changed; // devices whose list differs from the default
    ListSwitches m_switches;
};
