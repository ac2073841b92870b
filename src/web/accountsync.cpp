/*
 * Runs the account transfers one at a time on a worker and brings each result back to the object's
 * own thread. Each slot gives runThenApply a function that does the transfer and returns a second
 * function, which stores the result and emits the slot's signal. The members `software` and `user`
 * are written only in those second functions, so they need no lock while the getters are called on
 * the same thread. Group data is kept in the settings file instead, and its changes go through
 * writeSettings.
 */
#include "accountsync.h"

#include "accountcalls.h"
#include "globals.h"
#include "groupconfig.h"
#include "httpapiclient.h"
#include "savenotices.h"
#include "settingssaver.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSettings>

AccountSync::AccountSync(QObject* parent, const QString& settingsFile) : QObject(parent), settingsFile(settingsFile)
{
    workers.setMaxThreadCount(1); // the calls reach the service in the order they were made
}

AccountSync::~AccountSync()
{
    // This can block for as long as the running call and those queued behind it take. Second
    // functions still waiting in the event queue are dropped with the object.
    workers.waitForDone(); // no call may come back to a destroyed object
}

SoftwareInfo AccountSync::getSoftwareInfo() const
{
    return software;
}

UserInfo AccountSync::getUserInfo() const
{
    return user;
}

void AccountSync::runThenApply(std::function<std::function<void()>()> call)
{
    // call() is evaluated here on the worker, as an argument; only the function it returns is
    // queued to the object's thread. What that function needs must be captured by value, since the
    // worker's locals are gone by then.
    workers.start([this, call] { QMetaObject::invokeMethod(this, call(), Qt::QueuedConnection); });
}

// Made on the file as read under its lock: the groups' entries are numbered, and another client may have saved
// groups since.
void AccountSync::writeSettings(const std::function<void(QSettings&)>& change)
{
    SaveNotices::report(SettingsSaver::shared()->saveUntold(settingsFile, madeUnderLock(change)));
}

void AccountSync::refreshGroupList()
{
    runThenApply([this] {
        QStringList ids;
        QStringList names;
        const bool ok = apiGetGroupList(ids, names);
        return [this, ok, ids, names] {
            // A failed call is not an empty list: the stored groups stay as they are.
            if (ok)
                writeSettings([ids, names](QSettings& settings) { applyGroupList(settings, ids, names); });
            emit groupListRefreshed(ok);
        };
    });
}

void AccountSync::DownloadGroupKey()
{
    runThenApply([this] {
        QString value;
        QString message;
        const bool ok = apiGetConfig(QStringLiteral("groupKey"), value, message);
        return [this, ok, value, message] {
            // Empty both when the call failed and when the value yields no keys. In either case
            // the file stays untouched and the signal carries false, but only a failed call is
            // logged.
            const auto keys = ok ? groupKeysFromConfig(value) : std::nullopt;
            if (!ok)
                qDebug().noquote() << "DownloadGroupKey Error: " + redactToken(message);
            if (keys)
                writeSettings([keys = *keys](QSettings& settings) { applyGroupKeys(settings, keys); });
            emit groupKeyDownloaded(bool(keys));
        };
    });
}

void AccountSync::uploadGroupKey()
{
    // Read on the calling thread before the worker starts, so the upload carries the groups as
    // they were at the call, even if it has to wait behind other transfers.
    QSettings settings(settingsFile, QSettings::IniFormat);
    const QString value = QString::fromUtf8(QJsonDocument(groupKeysOf(settings)).toJson(QJsonDocument::Compact));
    runThenApply([this, value] {
        QString message;
        const bool ok = apiUpdateConfig(QStringLiteral("groupKey"), value, message);
        return [this, ok, message] {
            if (!ok)
                qDebug().noquote() << "Upload Group Key Error: " + redactToken(message);
            emit groupKeyUploaded(ok);
        };
    });
}

void AccountSync::refreshUserInfo()
{
    runThenApply([this] {
        UserInfo fetched;
        QString message;
        const bool ok = HttpApiClient::instance()->apiGetUserInfo(fetched, message);
        return [this, ok, fetched, message] {
            if (!ok) {
                qDebug().noquote() << "refreshUserInfo Error: " + redactToken(message);
            } else {
                // Replaced before the signal goes out, so a receiver that calls getUserInfo gets
                // the new data. After a failure the previous data stays.
                user = fetched;
                setUserInfo(user);
                qDebug().noquote() << "InviterName: " + user.DAVadodName;
            }
            emit userInfoRefreshed(ok);
        };
    });
}

void AccountSync::refreshSoftwareInfo()
{
    runThenApply([this] {
        SoftwareInfo fetched;
        QString message;
        const bool ok = HttpApiClient::instance()->apiSoftwareInfo(fetched, message);
        // As with the user information, a failed call keeps the last good `software` and still
        // emits the signal, with false.
        return [this, ok, fetched, message] {
            if (ok)
                software = fetched;
            else
                qDebug().noquote() << "refreshSoftwareInfo Error: " + redactToken(message);
            emit softwareInfoRefreshed(ok);
        };
    });
}
