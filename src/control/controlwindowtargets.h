#pragma once
// Which devices the control window acts on, and which phone "上一台" / "下一台" step to.

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace Device {
class DeviceManager;
class DevicePhone;
} // namespace Device

using DeviceList = QList<QSharedPointer<Device::DevicePhone>>;

// The device `id` (when the registry knows it) and, with `sync`, every checked, online device of the
// selected visible ones after it, in the registry's order. Any thread.
DeviceList windowTargets(Device::DeviceManager* registry, const QString& id, bool sync);
QStringList deviceIds(const DeviceList& devices);

// The ids a control window steps through: visible operable devices that are checked, online and whose
// tile, when they have one, is shown on the wall. GUI thread (reads tiles).
QStringList steppableIds(Device::DeviceManager* registry);

struct PhoneStep {
    QString newId;   // empty: no step
    QString message; // shown when stepping past an end
};
PhoneStep stepFrom(const QStringList& ids, const QString& id, bool next);
