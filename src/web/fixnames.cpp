/*
 * Shows the batch rename page by giving the base dialog its frame, route and message name, and
 * passes devices to its handOver.
 */
#include "fixnames.h"

#include "titlebar.h"

FixNames::FixNames(QWidget* parent)
    : BatchWebDialog(parent, {{QStringLiteral("FixNamesClass"), QSize(641, 592), QStringLiteral("批量修改云手机名称"), true, true},
                              QStringLiteral("/#/PC-reName?token=%1&t=%2"),
                              QStringLiteral("batchRename")})
{
    title->setFixedHeight(40);
}

void FixNames::sendBatchRenameData(QJsonArray devices)
{
    handOver(devices);
}
