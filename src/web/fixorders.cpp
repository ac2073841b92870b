/*
 * Shows the renumbering page through the base dialog and hands devices to it; the title bar may
 * shrink, as only its maximum is 40.
 */
#include "fixorders.h"

#include "titlebar.h"

FixOrders::FixOrders(QWidget* parent)
    : BatchWebDialog(parent, {{QStringLiteral("FixOrdersClass"), QSize(641, 647), QStringLiteral("修改云手机序号"), true, true},
                              QStringLiteral("/#/PC-reId?token=%1&t=%2"),
                              QStringLiteral("batchReID")})
{
    title->setMinimumHeight(0);
    title->setMaximumHeight(40);
}

void FixOrders::sendBatchReIDData(QJsonArray devices)
{
    handOver(devices);
}
