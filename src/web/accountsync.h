#pragma once
// The account calls behind Login's slots, without widgets: software and user information, and the device
// groups and their hot keys between the service and "set_cloud.ini". Each slot's transfer runs on a worker
// of its own (one at a time, in the order called); its result is applied on the object's thread and
// announced by the matching signal.

#include "softwareinfo.h"
#include "userinfo.h"

#include <QObject>
#include <QThreadPool>

#include <functional>

class QSettings;

class AccountSync : public QObject {
    Q_OBJECT
public:
    explicit AccountSync(QObject* parent = nullptr, const QString& settingsFile = QStringLiteral("set_cloud.ini"));
    ~AccountSync() override;

    SoftwareInfo getSoftwareInfo() const;
    UserInfo getUserInfo() const;

public slots:
    void refreshGroupList();
    void uploadGroupKey();
    void DownloadGroupKey();
    void refreshUserInfo();
    void refreshSoftwareInfo();

signals:
    void groupListRefreshed(bool ok);
    void groupKeyUploaded(bool ok);
    void groupKeyDownloaded(bool ok);
    void userInfoRefreshed(bool ok);
    void softwareInfoRefreshed(bool ok);

private:
    // `call` runs on the worker and returns what is then run on this object's thread.
    void runThenApply(std::function<std::function<void()>()> call);
    void writeSettings(const std::function<void(QSettings&)>& change);

    const QString settingsFile;
    SoftwareInfo software;
    UserInfo user;
    QThreadPool workers;
};
