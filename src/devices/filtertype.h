#pragma once
// Filters of Device::DeviceManager::getDeviceList. Devices marked DeviceGone never pass any of them.

enum FilterType : int {
    FilterAll = 0,
    FilterOnline = 1,
    FilterOffline = 2,
    FilterSelected = 3,
    FilterSelectedOperable = 4,   // selected, visible, neither maintenance nor exchange
    FilterSelectedNotExchanging = 5,
    FilterGroup = 6,              // the text is a group name, or "noGroup"
    FilterStreamStarted = 7,
    FilterVisibleOperable = 8,    // visible, neither maintenance nor exchange
};
