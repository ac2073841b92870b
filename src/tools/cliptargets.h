#pragma once
// Which phones the paste tool pastes into and where it docks: rules without the window.

#include "devicephone.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSharedPointer>

namespace Device {
class DeviceManager;
}

using ClipTargets = QList<QSharedPointer<Device::DevicePhone>>;

// With synchronised keys: the selected visible devices in the registry's order whose rows are ticked and
// which are online. Otherwise the docked device alone, when the registry knows it. GUI thread (list rows).
ClipTargets clipPasteTargets(Device::DeviceManager* registry, bool sameKey, const QString& controlId);

// The tool's top-left beside a control window: at its right edge, vertically centred on it.
QPoint clipDockPosition(const QRect& controlWindow, int toolHeight);
