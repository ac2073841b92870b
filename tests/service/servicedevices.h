#pragma once

#include "phoneinfo.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

class PhoneFarm;

// The account's device list as the service keeps it: one row per device in the order they were added, each
// with the keys of a "/api/user/GetDevicesList" row. Rows added for a simulated phone lead to that phone's
// connection data; rows added by hand or in bulk have no phone behind them. All methods are thread-safe.
class ServiceDevices {
public:
    explicit ServiceDevices(PhoneFarm& phones);
    ServiceDevices(const ServiceDevices&) = delete;
    ServiceDevices& operator=(const ServiceDevices&) = delete;

    // Starts the phone unless it runs already and adds a row for it, named and numbered as given.
    // Returns the new device id, or an empty string when the phone has a row already or cannot start.
    QString addPhoneDevice(const QString& phoneId, const QString& name, int order, int status = 0);
    // Takes the row as it is (its "DevicesID" is the key); replaces a row with the same device id in place.
    void addRow(const QJsonObject& row);
    // Plain rows without phones, for lists of thousands of devices.
    void addRows(int count);
    void removeDevice(const QString& deviceId);
    void setStatus(const QString& deviceId, int status);
    void setServerToken(const QString& deviceId, const QString& token);
    void setGroupId(const QString& deviceId, int groupId);
    void setExpiry(const QString& deviceId, const QDateTime& expiry);
    // Rows of group `groupId` go to no group (0).
    void clearGroupId(int groupId);
    // Sets the device's name and number as the rename route does; false when there is no such row.
    bool rename(const QString& deviceId, const QString& name, int ordinalNumber);
    // The exchange route of the service's own (its batch exchange page): the row is given a new device id and
    // server token and keeps its place, name, number and phone. Returns the new id, empty when there is no such row.
    QString exchange(const QString& deviceId);
    // While set, screen-cast checks of the device hear that another client casts it.
    void setCastElsewhere(const QString& deviceId, bool elsewhere);
    // A file pushed to the device; false when there is no such row.
    bool addReceivedFile(const QString& deviceId, const QString& name);
    // The brand and model chosen for the device on the specified-model page; false when there is no such row.
    bool setModel(const QString& deviceId, const QString& model);

    // 0: the list goes out at once; otherwise it keeps coming for about this many seconds, as over a slow link.
    void setListSeconds(int seconds);
    int listSeconds() const;
    // 0: the list follows its headers at once; otherwise this many ms later, the connection open and silent meanwhile.
    void setListStallMs(int ms);
    int listStallMs() const;

    QJsonArray rows() const;
    // The device ids in row order.
    QStringList ids() const;
    bool contains(const QString& deviceId) const;
    // An empty string when there is no such row.
    QString serverToken(const QString& deviceId) const;
    bool castElsewhere(const QString& deviceId) const;
    // The files pushed to the device, in the order they arrived.
    QStringList receivedFiles(const QString& deviceId) const;
    // Empty until a model was chosen for the device.
    QString model(const QString& deviceId) const;
    // The simulated phone behind the row; empty for rows without one.
    QString phoneId(const QString& deviceId) const;
    // The running phone behind the row holding this server token; an empty id when there is none.
    PhoneInfo phoneForServerToken(const QString& serverToken) const;

private:
    struct Entry {
        QJsonObject row;
        QString phoneId;
        bool castElsewhere = false;
        QStringList receivedFiles = {}; // "= {}" keeps the brace-initialized entries free of warnings
        QString model = {};
    };

    // The caller holds m_mutex.
    QJsonObject newRowLocked(const QString& name, int order, int status, const QString& expiry);
    QString nextIdLocked();
    void appendLocked(Entry entry);
    Entry* findLocked(const QString& deviceId);
    const Entry* findLocked(const QString& deviceId) const;
    bool hasPhoneLocked(const QString& phoneId) const;
    void setValue(const QString& deviceId, const QString& key, const QJsonValue& value);

    PhoneFarm& m_phones;
    mutable QMutex m_mutex;
    std::vector<Entry> m_entries;
    QHash<QString, size_t> m_index;  // device id -> position in m_entries
    int m_lastId = 0;
    std::atomic_int m_listSeconds{0};
    std::atomic_int m_listStallMs{0};
};
