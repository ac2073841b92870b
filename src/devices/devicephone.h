#pragma once
// One device of the account: the last service row reported for it, the values its list row and tile show,
// its tile and row, and its start/stop machine. The registry holds it through a QSharedPointer; it lives on
// the maker's thread, where its queued slots run.

#include "devicephonesate.h"
#include "devicereconnectstate.h"
#include "devicestate.h"
#include "devicetype.h"
#include "pitemdata.h"
#include "updatedevinfo.h"

#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

#include <atomic>
#include <functional>
#include <memory>

class Phone;
class PListItem;

namespace Device {

class DevicePhone : public QObject {
    Q_OBJECT
public:
    DevicePhone(QString id, DeviceType type, QString name, QObject* parent = nullptr);
    explicit DevicePhone(QObject* parent = nullptr);
    ~DevicePhone() override;

    QString getDeviceId() const { return id; }
    DeviceType getType() const { return type; }
    QString getName();
    QString getGroup();
    int getOrder() const { return order; }
    int getIndexID() const { return indexID; }
    int getDataCenterID() const { return dataCenterID; }
    int getCustomTypeID() const { return customTypeID; }
    int getDeviceState() const { return state; }
    int getProductType() const { return productType; }
    qint64 getExpirationTime() const { return expiration; }
    std::shared_ptr<Phone> getPhone();
    QSharedPointer<PListItem> getListItem() const { return row; }
    UpdateDevInfo storedInfo();
    bool isOffline();
    // The row's check box, selection and visibility, mirrored on the GUI thread so other threads may read them.
    bool isChecked() const { return checkedMirror; }
    bool isVisible() const { return visibleMirror; }

    bool setGroup(QString g);
    void setName(QString n);
    void setOrder(int v);
    void setIndexID(int v);
    void setDataCenterID(int v);
    void setCustomTypeID(int v);
    void setDeviceState(int bits);
    void setExpirationTime(qint64 t);
    void setProductType(int v);
    // Takes the values of a scanned row: state, order, group, name, expiry, product type, row id, data centre
    // and custom type id. GUI thread.
    void applyServiceRow(const UpdateDevInfo& r);
    bool updateDevInfo(UpdateDevInfo r);
    // Whether updateDevInfo would take the row; the row is not stored.
    bool differsFrom(const UpdateDevInfo& r);
    void setListItem(QSharedPointer<PListItem> item);
    // Reads the row's check box, selection and visibility into the mirrors; on the GUI thread, at every
    // change of the row (the registry watches the row).
    void mirrorRow();
    void setPhone(std::shared_ptr<Phone> phone);
    // The next start fetches the connection data again even after three failed fetches.
    void clearFetchFailed();
    // The clock (milliseconds) the reconnect machines of devices made from now on wait by; empty gives the
    // monotonic one back. Tests move it to skip the machines' waits.
    static void setReconnectClock(std::function<qint64()> clock);

public slots:
    bool isSelected() const { return selectedMirror; }
    bool isScrcpyRunning();
    bool isExpired();
    QPointer<DevicePhoneSate> DevState() const { return stateMachine; }
    // The same machine without a guarded copy, for the registry's 5 ms walk over every device: the device
    // owns its machine, so it lives as long as the device the caller holds.
    DevicePhoneSate* startStopMachine() const { return stateMachine.data(); }
    QPointer<DeviceReconnectState> ReconnectState() const { return reconnectMachine; }
    bool setbg() { return false; }
    void resetPhone();
    void setOnoff(bool onoff);
    void setFpsAjustLevel(int adjustLeve);
    void setFpsLevel(int level);
    void appendConnection(QMetaObject::Connection connection);
    void clearConnection();

    void setIsOffline(bool isOffline);
    // 1: asked by the user, 2: the tile lost its stream.
    void startReconnect(int type);
    void stopedCloudPhoneSlot();
    void reportReconnect();
    // Pastes text into the phone; answers at once, the delivery runs on the tile's thread.
    bool sendStr(QString str);
    void intChanged(int value);

    void startAdbShellSlotFace();
    void startScrcpySlotFace();
    void startScrcpySlot();
    void stopAdbShellSlot();

signals:
    void rmPhone(QString id);

private slots:
    void onReconnectStateChanged(Device::ReconnectState state);
    void onRestartSwRequired();
    void onCloseControlRequired();
    void onManualDisconnect();
    void ControlChanged(bool control);
    void refreshScreen();
    QString getMaxCmd();
    void updateMaxSize();

private:
    void connectMachine();
    void connectReconnectMachine();
    // Invokes a slot of the tile by name, queued; nothing when the device has no tile.
    void invokeOnTile(const char* slot);
    // Changes the row's record; during applyServiceRow the change waits for the one write at its end.
    void changeRow(const std::function<void(PItemData&)>& change);
    void sendQuality(const QString& command);
    bool fetchConnection(const QString& serverToken, QString& text, pSateChrid& failure);

    int indexID = 0;
    int dataCenterID = 0;
    int customTypeID = 0;
    UpdateDevInfo info;
    int fpsLevel = 0;
    int fpsAdjustLevel = 0;
    bool inControl = false;
    QString id;
    DeviceType type;
    QString name;
    std::atomic<int> state{DeviceGone}; // read by the reconnect worker
    int tileStatus = 0;
    qint64 expiration = 0;
    int productType = 0;
    QString group;
    int order = 0;
    std::shared_ptr<Phone> tile;
    QSharedPointer<PListItem> row;
    PItemData* rowBatch = nullptr;
    bool rowBatchChanged = false;
    bool started = false;
    bool fetchFailed = false;
    QMutex mutex;
    QPointer<DevicePhoneSate> stateMachine;
    QPointer<DeviceReconnectState> reconnectMachine;
    QString lastCommand;
    QList<QMetaObject::Connection> connections;
    std::atomic_bool checkedMirror{false};
    std::atomic_bool selectedMirror{false};
    std::atomic_bool visibleMirror{false};
};

} // namespace Device

Q_DECLARE_METATYPE(QSharedPointer<Device::DevicePhone>)
// Queued signals name the device pointer both ways.
inline const int devicePhonePointerMetaTypeId =
    (qRegisterMetaType<QSharedPointer<Device::DevicePhone>>("QSharedPointer<DevicePhone>"),
     qRegisterMetaType<QSharedPointer<Device::DevicePhone>>("QSharedPointer<Device::DevicePhone>"));
