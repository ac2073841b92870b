// Editing one phone's order number and name: the dialog, the service, then the registry, the list and the wall.
#include "mainwindow.h"

#include "devicemanager.h"
#include "devicephone.h"
#include "groupcalls.h"
#include "orderedit.h"
#include "ui_mainwindow.h"

#include <QTimer>

namespace {

constexpr int relayoutDelayMs = 500;

} // namespace

void MainWindow::editOrderAndName(QString id)
{
    const QSharedPointer<Device::DevicePhone> dev = deviceById(id);
    if (!dev)
        return;
    OrderEdit dialog(this);
    dialog.setOrder(QString::number(dev->getOrder()));
    dialog.setName(dev->getName());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Digits only, but an empty field or one beyond int is still no number: it would renumber the phone 0.
    bool isNumber = false;
    const int order = dialog.order().toInt(&isNumber);
    if (!isNumber) {
        SHowMassage(QStringLiteral("手机序号须为整数"));
        return;
    }
    const QString deviceId = dev->getDeviceId();
    const QString name = dialog.name();
    runGroupCall(
        [deviceId, name, order] {
            GroupCallResult result;
            result.ok = apiChangeDevicesName(deviceId, name, order, &result.message);
            return result;
        },
        [this, deviceId, name, order](const GroupCallResult&) { applyOrderAndName(deviceId, order, name); });
}

void MainWindow::applyOrderAndName(const QString& id, int order, const QString& name)
{
    Device::DeviceManager* registry = Device::DeviceManager::instance();
    registry->modifyOrder(id, order);
    registry->modifyName(id, name);
    form->graphicsView_list->refresh();
    // The wall lays out again after the list; a timer, so the GUI goes on meanwhile.
    if (!orderRelayoutTimer) {
        orderRelayoutTimer = new QTimer(this);
        orderRelayoutTimer->setObjectName(QStringLiteral("orderRelayoutTimer"));
        orderRelayoutTimer->setSingleShot(true);
        orderRelayoutTimer->setInterval(relayoutDelayMs);
        connect(orderRelayoutTimer, &QTimer::timeout, form->graphicsView_table, &PhonePanel::requestRelayout);
    }
    orderRelayoutTimer->start();
}
