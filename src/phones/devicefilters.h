#pragma once
// The filters the wall and the device list share: by status, by product and by group.

#include "devicestate.h"

#include <QString>
#include <QStringList>

namespace DeviceFilters {

constexpr int allStates = 63;
constexpr int onlineOnly = 0;
constexpr int offlineOnly = 256;
constexpr int customTypeRows = 4;

// 63 every state, 0 online only, 256 offline only, other values the devices with one of those bits;
// a device that left the service's list never passes.
inline bool statusPasses(int filter, int status)
{
    if (status == DeviceGone)
        return false;
    switch (filter) {
    case allStates:
        return true;
    case onlineOnly:
        return !(status & DeviceOffline);
    case offlineOnly:
        return status & DeviceOffline;
    default:
        return status & filter;
    }
}

// 0 every product, 4 the custom types, other values that product type among the standard ones.
inline bool productPasses(int filter, int productType, int customTypeID)
{
    if (filter == 0)
        return true;
    if (filter == customTypeRows)
        return customTypeID != 0;
    return productType == filter && customTypeID == 0;
}

// The ";"-separated parts of a group filter, empty parts kept; none for an empty filter (every group).
inline QStringList groupList(const QString& filter)
{
    return filter.isEmpty() ? QStringList() : filter.split(QLatin1Char(';'), Qt::KeepEmptyParts);
}

// A device without a group ("" or "----") is in the group "noGroup".
inline bool groupPasses(const QStringList& groups, const QString& group)
{
    if (groups.isEmpty())
        return true;
    const bool noGroup = group.isEmpty() || group == QLatin1String("----");
    return groups.contains(noGroup ? QStringLiteral("noGroup") : group);
}

} // namespace DeviceFilters
