#pragma once
// The record of one device list row, kept in the row and read and written as its item data under
// PItemDataRole. Every change writes the whole record back.

#include <QMetaType>
#include <QString>
#include <Qt>

constexpr int PItemDataRole = Qt::UserRole + 1; // 257

struct PItemData {
    int indexID = 0;      // the service's row id
    QString id;           // the device id: the row's key
    QString order;        // decimal text, left-padded with "0" to at least 3 characters
    QString name;
    QString group;        // "----" when the device has no group
    int online = 0;       // 1 when the status has no offline bit
    bool selected = false;
    bool checked = false; // the check box: the device is switched on
    qint64 expireTime = 0; // seconds since 1970-01-01 UTC
    int status = 0;       // DeviceState bits
    int productType = 0;
    int dataCenterID = 0;
    int customTypeID = 0; // 0 for none
};

// The order number as the row shows it: 7 gives "007", 1234 gives "1234".
inline QString orderText(int order)
{
    return QStringLiteral("%1").arg(order, 3, 10, QLatin1Char('0'));
}

Q_DECLARE_METATYPE(PItemData)

// Registered by name before main() wherever the type is used.
inline const int pItemDataMetaTypeId = qRegisterMetaType<PItemData>("PItemData");
